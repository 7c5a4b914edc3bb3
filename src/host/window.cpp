#include "host/window.h"

#ifdef SHOW386_HAVE_SDL
#include <SDL.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "host/core/picture_io.h"
#include "host/core/video.h"
#include "host/core/wav.h"

namespace host {

namespace {
// SDL scancodes (USB usage ids) to set-1 make codes.
std::uint8_t setOneCode(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) {
    static const std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                             0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    return letters[s - SDL_SCANCODE_A];
  }
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return static_cast<std::uint8_t>(0x02 + (s - SDL_SCANCODE_1));
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return static_cast<std::uint8_t>(0x3B + (s - SDL_SCANCODE_F1));
  switch (s) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    default: return 0;
  }
}
}  // namespace

struct Window::Impl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureW = 0, textureH = 0;
  machine::Picture picture;
  machine::Picture shown;       // what the window shows now
  bool scanned = false;         // `picture` holds the scan-out at scannedGeneration
  std::uint64_t scannedGeneration = 0;
  int unchangedFrames = 0;
  std::chrono::steady_clock::time_point wallStart;
  machine::Time virtualStart = 0;
  bool started = false;
  int closeRequests = 0;
  // Sound: the card's output queued to the device. The queue's depth paces
  // the machine, so the sound neither runs dry nor drifts from the picture.
  SDL_AudioDeviceID audio = 0;
  bool muted = false;
  std::vector<std::int16_t> silence;
  WindowOptions options;
  bool paused = false;
  // Captures into the capture folder, numbered.
  std::unique_ptr<WavWriter> wav;
  std::string wavPath;
  std::unique_ptr<VideoWriter> video;
  std::string videoPath;
  bool seeking() const { return seekUntil > 0; }
  machine::Time seekUntil = 0;
};

namespace {
// About 50 ms of sound stays queued: enough to ride out a slow refresh,
// little enough that the sound keeps with the picture.
constexpr std::uint32_t kQueueTargetBytes = machine::Gf1::kOutputRate * 4 * 50 / 1000;
}  // namespace

Window::~Window() {
  if (!impl_) return;
  if (impl_->audio) SDL_CloseAudioDevice(impl_->audio);
  if (impl_->texture) SDL_DestroyTexture(impl_->texture);
  if (impl_->renderer) SDL_DestroyRenderer(impl_->renderer);
  if (impl_->window) SDL_DestroyWindow(impl_->window);
  SDL_Quit();
  delete impl_;
}

std::string Window::open(const WindowOptions& options) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return std::string("no display available (") + SDL_GetError() + "); use --headless to run without a window";
  }
  impl_ = new Impl;
  impl_->options = options;
  impl_->seekUntil = options.seek;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  impl_->window = SDL_CreateWindow("show386", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * options.scale,
                                   240 * options.scale, flags);
  if (!impl_->window) {
    return std::string("no display available (") + SDL_GetError() + "); use --headless to run without a window";
  }
  impl_->renderer = SDL_CreateRenderer(impl_->window, -1, SDL_RENDERER_ACCELERATED);
  if (!impl_->renderer) impl_->renderer = SDL_CreateRenderer(impl_->window, -1, SDL_RENDERER_SOFTWARE);
  if (!impl_->renderer) return std::string("cannot draw into the window (") + SDL_GetError() + ")";
  openAudio();
  return "";
}

void Window::openAudio() {
  // No sound is no reason to stop the show: say so once and run on silent.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "show386: no audio device (%s); the show runs silent\n", SDL_GetError());
    return;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = machine::Gf1::kOutputRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;
  impl_->audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!impl_->audio) {
    std::fprintf(stderr, "show386: no audio device (%s); the show runs silent\n", SDL_GetError());
    return;
  }
  SDL_PauseAudioDevice(impl_->audio, 0);
}

void Window::queueAudio(const std::vector<std::int16_t>& samples) {
  Impl& w = *impl_;
  if (w.seeking()) return;
  if (w.wav) w.wav->write(samples);
  if (w.video) w.video->audio(samples.data(), samples.size());
  if (!w.audio) return;
  const std::vector<std::int16_t>* out = &samples;
  if (w.muted) {
    w.silence.assign(samples.size(), 0);
    out = &w.silence;
  }
  SDL_QueueAudio(w.audio, out->data(), static_cast<Uint32>(out->size() * sizeof(std::int16_t)));
}

void Window::present(const machine::Picture& p) {
  Impl& w = *impl_;
  if (!w.texture || w.textureW != p.width || w.textureH != p.height) {
    if (w.texture) SDL_DestroyTexture(w.texture);
    w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, p.width, p.height);
    w.textureW = p.width;
    w.textureH = p.height;
  }
  if (!w.texture) return;
  SDL_UpdateTexture(w.texture, nullptr, p.pixels.data(), p.width * 4);
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
  // The picture's shape: 4:3, or its dots square. Letterboxed to fit, and
  // with --integer-scaling only at whole multiples of that shape's base.
  int baseW = w.options.squareAspect ? p.width : 320;
  int baseH = w.options.squareAspect ? p.height : 240;
  if (w.options.squareAspect && p.width >= 640) baseW = p.width;
  int dw, dh;
  if (w.options.integerScaling) {
    int k = std::max(1, std::min(ow / baseW, oh / baseH));
    dw = baseW * k;
    dh = baseH * k;
  } else {
    dw = ow;
    dh = static_cast<int>(static_cast<long long>(ow) * baseH / baseW);
    if (dh > oh) {
      dh = oh;
      dw = static_cast<int>(static_cast<long long>(oh) * baseW / baseH);
    }
  }
  SDL_Rect dst{(ow - dw) / 2, (oh - dh) / 2, dw, dh};
  // Only the letterbox bars need clearing; a picture that fills the window
  // covers everything.
  if (dw < ow || dh < oh) {
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
  }
  SDL_RenderCopy(w.renderer, w.texture, nullptr, &dst);
  SDL_RenderPresent(w.renderer);
}

void Window::pollEvents(ShowRun& run) {
  SDL_Event e;
  machine::Keyboard& kb = run.machine().keyboard();
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        // Closing the window is ESC; a second close, if ESC could not end
        // the program, stops the machine.
        if (++impl_->closeRequests > 1) throw StopRun{};
        kb.pressAndRelease(0x01);
        break;
      case SDL_KEYDOWN:
        if (e.key.keysym.scancode == SDL_SCANCODE_F8 && (e.key.keysym.mod & KMOD_CTRL)) {
          if (!e.key.repeat) impl_->muted = !impl_->muted;
          break;
        }
        // The capture keys of the emulators users know; none reaches the machine.
        if ((e.key.keysym.mod & KMOD_CTRL) && (e.key.keysym.scancode == SDL_SCANCODE_F5 ||
                                               e.key.keysym.scancode == SDL_SCANCODE_F6 ||
                                               e.key.keysym.scancode == SDL_SCANCODE_F7)) {
          if (!e.key.repeat) {
            if (e.key.keysym.scancode == SDL_SCANCODE_F5) screenshot(run);
            if (e.key.keysym.scancode == SDL_SCANCODE_F6) toggleWavCapture();
            if (e.key.keysym.scancode == SDL_SCANCODE_F7) toggleVideoCapture(run);
          }
          break;
        }
        if (e.key.keysym.scancode == SDL_SCANCODE_PAUSE && (e.key.keysym.mod & KMOD_ALT)) {
          if (!e.key.repeat) togglePause();
          break;
        }
        if (e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
          if (!e.key.repeat) {
            Uint32 flags = SDL_GetWindowFlags(impl_->window);
            SDL_SetWindowFullscreen(impl_->window, (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
          }
          break;
        }
        if (std::uint8_t c = setOneCode(e.key.keysym.scancode)) kb.send(c);  // repeats too: typematic
        break;
      case SDL_KEYUP:
        if ((e.key.keysym.mod & KMOD_CTRL) && (e.key.keysym.scancode == SDL_SCANCODE_F5 ||
                                               e.key.keysym.scancode == SDL_SCANCODE_F6 ||
                                               e.key.keysym.scancode == SDL_SCANCODE_F7))
          break;
        if (e.key.keysym.scancode == SDL_SCANCODE_PAUSE) break;
        if (std::uint8_t c = setOneCode(e.key.keysym.scancode)) kb.send(static_cast<std::uint8_t>(c | 0x80));
        break;
      default:
        break;
    }
  }
}

void Window::refresh(ShowRun& run) {
  Impl& w = *impl_;
  machine::Machine& m = run.machine();
  if (w.seeking()) {
    // Unpresented and unpaced; the sound of this stretch is dropped.
    if (m.now() < w.seekUntil) {
      if (m.vga().refreshCount() % 64 == 0) pollEvents(run);
      return;
    }
    w.seekUntil = 0;
    w.started = false;
  }
  // A VGA that nothing was written to since the last scan-out shows the
  // picture scanned out then, which the window already shows.
  std::uint64_t generation = m.vga().pictureGeneration();
  bool untouched = w.scanned && generation == w.scannedGeneration;
  if (!untouched) {
    m.vga().scanOut(w.picture);
    w.scanned = true;
    w.scannedGeneration = generation;
  }
  if (w.video) w.video->picture(m.now(), w.picture);
  // A picture that did not change (a finished page, a still frame) is not
  // drawn again, but for a refresh of the window every second.
  bool same = untouched || (w.picture.width == w.shown.width && w.picture.height == w.shown.height &&
                            w.picture.pixels == w.shown.pixels);
  if (!same || ++w.unchangedFrames >= 70) {
    present(w.picture);
    w.shown = w.picture;
    w.unchangedFrames = 0;
  }
  pollEvents(run);
  while (w.paused) {
    // The machine stands still; the window stays alive.
    SDL_Delay(15);
    present(w.picture);
    pollEvents(run);
    w.started = false;
  }
  if (w.audio) {
    // Pace to the sound device's clock: wait while more than the target is
    // queued. A queue that ran dry (a slow host) just refills.
    Uint32 queued = SDL_GetQueuedAudioSize(w.audio);
    if (queued > kQueueTargetBytes) {
      std::int64_t excessMicros =
          static_cast<std::int64_t>(queued - kQueueTargetBytes) * 1'000'000 / (machine::Gf1::kOutputRate * 4);
      std::this_thread::sleep_for(std::chrono::microseconds(excessMicros));
    }
    return;
  }
  // Pace: sleep while virtual time runs ahead of the wall clock.
  auto wallNow = std::chrono::steady_clock::now();
  if (!w.started) {
    w.started = true;
    w.wallStart = wallNow;
    w.virtualStart = m.now();
    return;
  }
  auto ahead = std::chrono::nanoseconds((m.now() - w.virtualStart) / 1000) - (wallNow - w.wallStart);
  if (ahead > std::chrono::milliseconds(250) || ahead < -std::chrono::milliseconds(250)) {
    // Too far off (the machine was stopped in a debugger, or the host was
    // starved): take the current instant as the new reference.
    w.wallStart = wallNow;
    w.virtualStart = m.now();
  } else if (ahead > std::chrono::nanoseconds(0)) {
    std::this_thread::sleep_for(ahead);
  }
}

std::string Window::nextCaptureName(const char* ending) {
  const std::string& dir = impl_->options.captureDir;
  ::mkdir(dir.c_str(), 0777);
  // The next number above every capture already there, whatever its kind.
  int highest = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* ent = ::readdir(d)) {
      int n = 0;
      if (std::sscanf(ent->d_name, "show386-%d.", &n) == 1) highest = std::max(highest, n);
    }
    ::closedir(d);
  }
  char name[64];
  std::snprintf(name, sizeof name, "/show386-%03d%s", highest + 1, ending);
  return dir + name;
}

void Window::screenshot(ShowRun& run) {
  std::string path = nextCaptureName(".png");
  if (writePng(path, impl_->picture))
    std::fprintf(stderr, "show386: screenshot of %.6f s written to %s\n", machine::secondsFromPicos(run.machine().now()),
                 path.c_str());
  else
    std::fprintf(stderr, "show386: cannot write a screenshot to %s: %s\n", path.c_str(), std::strerror(errno));
}

void Window::toggleWavCapture() {
  Impl& w = *impl_;
  if (w.wav) {
    std::string err = w.wav->close();
    if (err.empty())
      std::fprintf(stderr, "show386: sound recording written to %s\n", w.wavPath.c_str());
    else
      std::fprintf(stderr, "show386: %s\n", err.c_str());
    w.wav.reset();
    return;
  }
  w.wavPath = nextCaptureName(".wav");
  w.wav = std::make_unique<WavWriter>();
  if (std::string err = w.wav->open(w.wavPath, machine::Gf1::kOutputRate); !err.empty()) {
    std::fprintf(stderr, "show386: %s\n", err.c_str());
    w.wav.reset();
    return;
  }
  std::fprintf(stderr, "show386: recording the sound to %s (Ctrl+F6 stops)\n", w.wavPath.c_str());
}

void Window::toggleVideoCapture(ShowRun& run) {
  Impl& w = *impl_;
  if (w.video) {
    std::fprintf(stderr, "show386: finishing the video...\n");
    std::string err = w.video->finish(run.machine().now());
    if (err.empty())
      std::fprintf(stderr, "show386: video written to %s\n", w.videoPath.c_str());
    else
      std::fprintf(stderr, "show386: %s\n", err.c_str());
    w.video.reset();
    w.started = false;  // the mux took wall time; pace from here
    return;
  }
  w.videoPath = nextCaptureName(".mp4");
  w.video = std::make_unique<VideoWriter>();
  if (std::string err = w.video->open(w.videoPath); !err.empty()) {
    std::fprintf(stderr, "show386: %s\n", err.c_str());
    w.video.reset();
    return;
  }
  w.video->picture(run.machine().now(), w.picture);
  std::fprintf(stderr, "show386: recording a video to %s (Ctrl+F7 stops)\n", w.videoPath.c_str());
}

void Window::togglePause() {
  Impl& w = *impl_;
  w.paused = !w.paused;
  if (w.audio) SDL_PauseAudioDevice(w.audio, w.paused ? 1 : 0);
  std::fprintf(stderr, "show386: %s\n", w.paused ? "paused (Alt+Pause goes on)" : "going on");
}

void Window::finishCaptures(ShowRun& run) {
  if (!impl_) return;
  if (impl_->wav) toggleWavCapture();
  if (impl_->video) toggleVideoCapture(run);
}

}  // namespace host

#else

namespace host {
struct Window::Impl {};
Window::~Window() {}
std::string Window::open(const WindowOptions&) { return "this build has no window; use --headless"; }
void Window::refresh(ShowRun&) {}
void Window::present(const machine::Picture&) {}
void Window::pollEvents(ShowRun&) {}
void Window::openAudio() {}
void Window::queueAudio(const std::vector<std::int16_t>&) {}
void Window::screenshot(ShowRun&) {}
void Window::toggleWavCapture() {}
void Window::toggleVideoCapture(ShowRun&) {}
void Window::togglePause() {}
std::string Window::nextCaptureName(const char*) { return ""; }
void Window::finishCaptures(ShowRun&) {}
}  // namespace host

#endif
