#include "host/window.h"

#ifdef SHOW386_HAVE_SDL
#include "host/sdl_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "host/core/cli.h"
#include "host/core/display.h"
#include "host/core/output_file.h"
#include "host/core/picture_io.h"
#include "host/core/signals.h"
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
    case SDL_SCANCODE_ESCAPE:
      return 0x01;
    case SDL_SCANCODE_MINUS:
      return 0x0C;
    case SDL_SCANCODE_EQUALS:
      return 0x0D;
    case SDL_SCANCODE_BACKSPACE:
      return 0x0E;
    case SDL_SCANCODE_TAB:
      return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET:
      return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET:
      return 0x1B;
    case SDL_SCANCODE_RETURN:
      return 0x1C;
    case SDL_SCANCODE_SEMICOLON:
      return 0x27;
    case SDL_SCANCODE_APOSTROPHE:
      return 0x28;
    case SDL_SCANCODE_GRAVE:
      return 0x29;
    case SDL_SCANCODE_LSHIFT:
      return 0x2A;
    case SDL_SCANCODE_BACKSLASH:
      return 0x2B;
    case SDL_SCANCODE_COMMA:
      return 0x33;
    case SDL_SCANCODE_PERIOD:
      return 0x34;
    case SDL_SCANCODE_SLASH:
      return 0x35;
    case SDL_SCANCODE_RSHIFT:
      return 0x36;
    case SDL_SCANCODE_SPACE:
      return 0x39;
    case SDL_SCANCODE_CAPSLOCK:
      return 0x3A;
    case SDL_SCANCODE_F11:
      return 0x57;
    case SDL_SCANCODE_F12:
      return 0x58;
    default:
      return 0;
  }
}
}  // namespace

namespace {
double wallSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleepUntil(double wall) {
  double left = wall - wallSeconds();
  if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

// The sound device, fed from a ring of our own so that its callback says
// when it took which frames: the clock the pictures are shown by.
class SdlSpeaker : public LiveSpeaker {
 public:
  ~SdlSpeaker() override { close(); }

  bool open() {
    SDL_AudioSpec want{}, have{};
    want.freq = machine::Gf1::kOutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = &SdlSpeaker::callback;
    want.userdata = this;
    device_ = sdl.SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) return false;
    bufferFrames_ = have.samples;
    sdl.SDL_PauseAudioDevice(device_, 0);
    return true;
  }
  void close() {
    if (device_) sdl.SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  bool isOpen() const { return device_ != 0; }
  void pause(bool on) {
    if (device_) sdl.SDL_PauseAudioDevice(device_, on ? 1 : 0);
  }
  bool muted = false;

  bool play(const std::vector<std::int16_t>& samples) override {
    if (!device_) return false;
    sdl.SDL_LockAudioDevice(device_);
    bool room = fill_ + samples.size() <= ring_.size();
    if (room) {
      // A full ring (a device that stopped) drops the newest: the clock
      // counts only what was taken.
      for (std::int16_t v : samples) {
        ring_[(read_ + fill_) % ring_.size()] = muted ? 0 : v;
        ++fill_;
      }
    }
    sdl.SDL_UnlockAudioDevice(device_);
    return room;
  }

  // The sound queued belongs to the instant a seek left; the count starts
  // again with the presenter's clock.
  void flush() override {
    if (!device_) return;
    sdl.SDL_LockAudioDevice(device_);
    read_ = fill_ = 0;
    taken_ = 0;
    callbackWall_ = -1;
    sdl.SDL_UnlockAudioDevice(device_);
  }

  double framesHeard(double wall) override {
    if (!device_) return -INFINITY;
    sdl.SDL_LockAudioDevice(device_);
    double at = callbackWall_;
    double taken = static_cast<double>(taken_);
    sdl.SDL_UnlockAudioDevice(device_);
    // What the callback took last starts leaving the speaker then, a buffer
    // behind what it took before.
    double b = static_cast<double>(bufferFrames_);
    if (at < 0) return -b;
    double since = std::clamp((wall - at) * machine::Gf1::kOutputRate, 0.0, b);
    return taken - b + since;
  }

 private:
  static void callback(void* self, Uint8* stream, int len) {
    auto& s = *static_cast<SdlSpeaker*>(self);
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    std::size_t want = static_cast<std::size_t>(len) / sizeof(std::int16_t);
    std::size_t n = std::min(want, s.fill_ & ~std::size_t{1});
    for (std::size_t i = 0; i < n; ++i) out[i] = s.ring_[(s.read_ + i) % s.ring_.size()];
    std::fill(out + n, out + want, 0);  // ran dry: silence, and the clock stands
    s.read_ = (s.read_ + n) % s.ring_.size();
    s.fill_ -= n;
    s.taken_ += n / 2;
    s.callbackWall_ = wallSeconds();
  }

  SDL_AudioDeviceID device_ = 0;
  int bufferFrames_ = 512;
  // Two seconds of stereo samples; the pacer keeps about 60 ms in it.
  std::vector<std::int16_t> ring_ = std::vector<std::int16_t>(machine::Gf1::kOutputRate * 4);
  std::size_t read_ = 0, fill_ = 0;
  std::uint64_t taken_ = 0;
  double callbackWall_ = -1;
};

// The window's renderer as the presenter's screen.
class SdlScreen : public LiveScreen {
 public:
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureW = 0, textureH = 0;
  const machine::Picture* uploaded = nullptr;
  bool vsync = false;
  bool redraw = true;  // the window was exposed or resized
  double period = 1.0 / 60;
  double next = -1;  // the display's next refresh, as far as we know
  double lastDrawn = 0;
  const WindowOptions* options = nullptr;
  Window* owner = nullptr;
  std::function<void(ShowRun&)> onPoll;

  ~SdlScreen() override {
    if (texture) sdl.SDL_DestroyTexture(texture);
    if (renderer) sdl.SDL_DestroyRenderer(renderer);
    if (window) sdl.SDL_DestroyWindow(window);
  }

  void readRefreshRate() {
    SDL_DisplayMode mode{};
    int display = window ? sdl.SDL_GetWindowDisplayIndex(window) : 0;
    if (sdl.SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
      period = 1.0 / mode.refresh_rate;
    else
      period = 1.0 / 60;  // what nearly every display runs at
  }

  double wallNow() override { return wallSeconds(); }
  double refreshPeriod() override { return period; }

  double awaitRefresh() override {
    double now = wallSeconds();
    if (next < 0 || now > next + 4 * period) next = now;  // the start, or a long stall
    if (vsync) {
      // The present waits for the refresh; wake shortly before it.
      while (next < now) next += period;
      sleepUntil(next - 0.003);
      return next;
    }
    sleepUntil(next);
    double at = next;
    next += period;
    return std::max(at, wallSeconds());
  }

  double show(const machine::Picture& p, bool changed) override {
    double now = wallSeconds();
    // Without vsync the window keeps its contents; a still picture is drawn
    // again only after a change to the window, or once a second.
    if (!vsync && !changed && !redraw && uploaded == &p && now - lastDrawn < 1.0) return now;
    draw(p, changed || uploaded != &p);
    lastDrawn = wallSeconds();
    if (vsync) next = lastDrawn + period;
    return lastDrawn;
  }

  void draw(const machine::Picture& p, bool upload) {
    if (p.width <= 0 || p.height <= 0) return;
    if (!texture || textureW != p.width || textureH != p.height) {
      if (texture) sdl.SDL_DestroyTexture(texture);
      texture = sdl.SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, p.width, p.height);
      textureW = p.width;
      textureH = p.height;
      upload = true;
    }
    if (!texture) return;
    if (upload) sdl.SDL_UpdateTexture(texture, nullptr, p.pixels.data(), p.width * 4);
    uploaded = &p;
    int ow = 0, oh = 0;
    sdl.SDL_GetRendererOutputSize(renderer, &ow, &oh);
    Rect r = placePicture({ow, oh}, pictureShape(p.width, p.height, options->squareAspect), options->integerScaling);
    SDL_Rect dst{r.x, r.y, r.w, r.h};
    // Only the letterbox bars need clearing; a picture that fills the window
    // covers everything.
    if (r.w < ow || r.h < oh) {
      sdl.SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      sdl.SDL_RenderClear(renderer);
    }
    sdl.SDL_RenderCopy(renderer, texture, nullptr, &dst);
    sdl.SDL_RenderPresent(renderer);
    redraw = false;
  }

  void poll(ShowRun& run) override { onPoll(run); }
  std::string describe() override {
    SDL_RendererInfo info{};
    sdl.SDL_GetRendererInfo(renderer, &info);
    return std::string(info.name ? info.name : "?") + " renderer" + (vsync ? ", vsync" : ", paced by the clock") +
           (softwareGl.empty() ? "" : " (passed over a GL on the CPU: " + softwareGl + ")");
  }
  std::string softwareGl;  // a software GL was there and passed over
};
}  // namespace

struct Window::Impl {
  SdlScreen screen;
  SdlSpeaker speaker;
  std::unique_ptr<LivePresenter> presenter;
  int closeRequests = 0;
  bool forwarded[128] = {};  // make codes sent to the machine and not yet released
  WindowOptions options;
  bool paused = false;
  // The cursor hides in fullscreen and when the mouse rests over the picture.
  bool cursorShown = true;
  double lastMotion = 0;
  // Captures into the capture folder, numbered.
  std::unique_ptr<WavWriter> wav;
  std::string wavPath;
  std::unique_ptr<VideoWriter> video;
  std::string videoPath;
  Player* player = nullptr;
  std::string title;
};

namespace {
constexpr double kCursorRestSeconds = 2.0;

std::string noDisplay() {
  return std::string("no display available (") + sdl.SDL_GetError() + "); use --headless to run without a window";
}

// Libraries that print to standard error while they look for a display or
// a sound device (ALSA, XDG): quiet while they do, so that the one line
// the user sees is ours.
class QuietStandardError {
 public:
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 2);
      ::close(null);
    }
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
    }
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};
}  // namespace

Window::~Window() {
  if (!impl_) return;
  delete impl_;
  sdl.SDL_Quit();
}

std::string Window::open(const WindowOptions& options) {
  if (std::string error; !loadSdl(error)) return error;
  int initialised;
  {
    QuietStandardError quiet;
    initialised = sdl.SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
  if (initialised != 0) return noDisplay();
  // Without a display SDL falls back to drivers that show nothing; only a
  // user who chose one (SDL_VIDEODRIVER) gets it.
  const char* driver = sdl.SDL_GetCurrentVideoDriver();
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if ((!chosen || !*chosen) && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    sdl.SDL_Quit();
    return "no display available (DISPLAY and WAYLAND_DISPLAY name none); use --headless to run without a window";
  }
  impl_ = new Impl;
  impl_->options = options;
  SdlScreen& sc = impl_->screen;
  sc.options = &impl_->options;
  sc.onPoll = [this](ShowRun& run) { pollEvents(run); };
  sdl.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");

  // The first size fits the display, whatever the scale asked for.
  SDL_Rect usable{};
  Size fit{0, 0};
  if (sdl.SDL_GetDisplayUsableBounds(0, &usable) == 0) fit = {usable.w, usable.h};
  Size size = firstWindowSize(options.scale, options.squareAspect, fit);
  Size asked = firstWindowSize(options.scale, options.squareAspect, {0, 0});
  if (!options.fullscreen && (size.w != asked.w || size.h != asked.h))
    std::fprintf(stderr, "show386: a %d x %d window does not fit the display; it opens at %d x %d\n", asked.w, asked.h,
                 size.w, size.h);
  // Hidden until the renderer is chosen: a software GL means a window of
  // another kind.
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  auto makeWindow = [&] {
    sc.window = sdl.SDL_CreateWindow("show386", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h, flags);
    if (sc.window) sdl.SDL_SetWindowMinimumSize(sc.window, kMinimumWindow.w, kMinimumWindow.h);
    return sc.window != nullptr;
  };
  if (!makeWindow()) return noDisplay();

  // A hardware renderer with vsync where there is one. A GL that rasterises
  // on the CPU costs four times what SDL's own software renderer does, so
  // that takes over then (unless SDL_RENDER_DRIVER chose for the user).
  bool userChose = std::getenv("SDL_RENDER_DRIVER") != nullptr;
  sc.renderer = sdl.SDL_CreateRenderer(sc.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (sc.renderer && !userChose) {
    SDL_RendererInfo info{};
    sdl.SDL_GetRendererInfo(sc.renderer, &info);
    std::string name = info.name ? info.name : "";
    if (name.rfind("opengl", 0) == 0) {
      using GetString = const unsigned char* (*)(unsigned);
      auto glGetString = reinterpret_cast<GetString>(sdl.SDL_GL_GetProcAddress("glGetString"));
      const unsigned char* gl = glGetString ? glGetString(0x1F01 /* GL_RENDERER */) : nullptr;
      if (gl && isSoftwareRasteriser(reinterpret_cast<const char*>(gl))) {
        sc.softwareGl = reinterpret_cast<const char*>(gl);
        sdl.SDL_DestroyRenderer(sc.renderer);
        sc.renderer = nullptr;
        sdl.SDL_DestroyWindow(sc.window);
        sc.window = nullptr;
        if (!makeWindow()) return noDisplay();
      }
    }
  }
  if (!sc.renderer) {
    sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    sc.renderer = sdl.SDL_CreateRenderer(sc.window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!sc.renderer) return std::string("cannot draw into the window (") + sdl.SDL_GetError() + ")";
  SDL_RendererInfo info{};
  sdl.SDL_GetRendererInfo(sc.renderer, &info);
  sc.vsync = (info.flags & SDL_RENDERER_ACCELERATED) && (info.flags & SDL_RENDERER_PRESENTVSYNC);
  sdl.SDL_ShowWindow(sc.window);
  sc.readRefreshRate();
  impl_->lastMotion = wallSeconds();
  openAudio();
  impl_->presenter = std::make_unique<LivePresenter>(sc, impl_->speaker.isOpen() ? &impl_->speaker : nullptr);
  return "";
}

void Window::openAudio() {
  // No sound is no reason to stop the show: say so once and run on silent.
  bool opened;
  {
    QuietStandardError quiet;
    opened = sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && impl_->speaker.open();
  }
  if (!opened) {
    std::fprintf(stderr, "show386: no audio device (%s); the show runs silent\n", sdl.SDL_GetError());
  }
}

void Window::sound(ShowRun& run, const std::vector<std::int16_t>& samples) {
  Impl& w = *impl_;
  if (w.wav) w.wav->write(samples);
  if (w.video) w.video->audio(samples.data(), samples.size());
  w.presenter->sound(run, samples);
}

void Window::pollEvents(ShowRun& run) {
  Impl& w = *impl_;
  SDL_Event e;
  while (sdl.SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        // Closing the window is ESC; a second close, if ESC could not end
        // the program, stops the machine.
        if (++w.closeRequests > 1) throw StopRun{};
        sendKey(run, 0x01);
        sendKey(run, 0x81);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          w.screen.redraw = true;
        if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) w.screen.readRefreshRate();
        break;
      case SDL_MOUSEMOTION:
        w.lastMotion = wallSeconds();
        break;
      case SDL_KEYDOWN:
        if (e.key.keysym.scancode == SDL_SCANCODE_F8 && (e.key.keysym.mod & KMOD_CTRL)) {
          if (!e.key.repeat) w.speaker.muted = !w.speaker.muted;
          break;
        }
        // The capture keys of the emulators users know; none reaches the machine.
        if ((e.key.keysym.mod & KMOD_CTRL) &&
            (e.key.keysym.scancode == SDL_SCANCODE_F5 || e.key.keysym.scancode == SDL_SCANCODE_F6 ||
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
            Uint32 flags = sdl.SDL_GetWindowFlags(w.screen.window);
            sdl.SDL_SetWindowFullscreen(w.screen.window,
                                        (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            w.screen.redraw = true;
          }
          break;
        }
        if ((e.key.keysym.mod & KMOD_ALT) && timelineKey(run, e.key.keysym.scancode)) break;
        // Ctrl, Alt and the keys pressed with them belong to the host.
        if (e.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) break;
        if (std::uint8_t c = setOneCode(e.key.keysym.scancode)) {
          sendKey(run, c);  // repeats too: typematic
          w.forwarded[c] = true;
        }
        break;
      case SDL_KEYUP:
        // Only a key the machine saw go down sees it come up.
        if (std::uint8_t c = setOneCode(e.key.keysym.scancode); c && w.forwarded[c]) {
          w.forwarded[c] = false;
          sendKey(run, static_cast<std::uint8_t>(c | 0x80));
        }
        break;
      default:
        break;
    }
  }
  // Paused, a close or a signal still goes on to end the show.
  if (w.paused && (w.closeRequests > 0 || terminationSignal())) togglePause();
  bool fullscreen = sdl.SDL_GetWindowFlags(w.screen.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  bool want = !fullscreen && wallSeconds() - w.lastMotion < kCursorRestSeconds;
  if (want != w.cursorShown) {
    sdl.SDL_ShowCursor(want ? SDL_ENABLE : SDL_DISABLE);
    w.cursorShown = want;
  }
  updateTitle(run);
}

void Window::refresh(ShowRun& run) {
  Impl& w = *impl_;
  machine::Machine& m = run.machine();
  w.presenter->picture(run);
  if (w.video) w.video->picture(m.now(), w.presenter->latest());
  pollEvents(run);
  w.presenter->pace(run);
}

void Window::step(ShowRun&, const StepEvent& e) {
  if (impl_->video) impl_->video->chapter(e.at, e.name);
}

void Window::attach(Player& player) {
  impl_->player = &player;
  player.onLanded = [this](ShowRun& run) { landed(run); };
}

void Window::sendKey(ShowRun& run, std::uint8_t code) {
  if (impl_->player)
    impl_->player->sendKey(run, code);
  else
    run.machine().keyboard().send(code);
}

bool Window::timelineKey(ShowRun& run, int scancode) {
  Impl& w = *impl_;
  if (!w.player) return false;
  Player& p = *w.player;
  LivePresenter& pr = *w.presenter;
  // Moves count from the picture on the screen, a little behind the machine.
  machine::Time at = pr.shown() ? pr.shownAt() : run.machine().now();
  constexpr machine::Time kStride = 5 * machine::kPicosPerSecond;
  std::string err;
  switch (scancode) {
    case SDL_SCANCODE_LEFT:
      err = p.seek(at - kStride);
      break;
    case SDL_SCANCODE_RIGHT:
      err = p.seek(at + kStride);
      break;
    case SDL_SCANCODE_PAGEUP:
      err = p.seekPreviousStep(at);
      break;
    case SDL_SCANCODE_PAGEDOWN:
      if (!p.seekNextStep()) return true;  // the last step: nothing after it
      break;
    case SDL_SCANCODE_HOME:
      err = p.seek(0);
      break;
    case SDL_SCANCODE_PERIOD:
    case SDL_SCANCODE_COMMA:
      // A refresh at a time, as media players step frames: paused.
      if (!w.paused) togglePause();
      if (scancode == SDL_SCANCODE_COMMA)
        err = p.seekPreviousRefresh(at);
      else if (pr.stepForward())
        return true;
      else
        err = p.seek(run.machine().now() + 1);  // the machine's next refresh
      break;
    default:
      return false;
  }
  if (!err.empty()) {
    std::fprintf(stderr, "show386: %s\n", err.c_str());
    return true;
  }
  pr.release();  // the machine runs (or starts again) to the target
  return true;
}

void Window::landed(ShowRun& run) {
  Impl& w = *impl_;
  // A recording holds one stretch of the show: it ends where the seek left.
  if (w.wav || w.video) {
    std::fprintf(stderr, "show386: the seek ends the recording\n");
    finishCaptures(run);
  }
  w.presenter->land();
}

void Window::updateTitle(ShowRun& run) {
  Impl& w = *impl_;
  if (!w.player) return;
  const LivePresenter& pr = *w.presenter;
  const StepEvent* step = w.player->stepAt(pr.shown() ? pr.shownAt() : run.machine().now());
  std::string title = "show386";
  if (step) title += " - " + step->name;
  if (w.paused) title += " (paused)";
  if (title == w.title) return;
  w.title = title;
  sdl.SDL_SetWindowTitle(w.screen.window, title.c_str());
}

void Window::finished(ShowRun& run, const RunResult&) {
  if (impl_ && impl_->presenter) impl_->presenter->drain(run);
}

PresentStats Window::stats() const {
  if (!impl_ || !impl_->presenter) return {};
  return impl_->presenter->stats();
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
  // The picture on the screen, and the instant it was on the virtual one.
  const LivePresenter& p = *impl_->presenter;
  const machine::Picture* shot = p.shown();
  machine::Time at = p.shownAt();
  if (!shot) {
    shot = &p.latest();
    at = run.machine().now();
  }
  std::string path = nextCaptureName(".png");
  // The instant to the picosecond: --png-at it gives this very picture.
  std::string when = secondsText(at);
  if (std::string err = writeWholeFile(path, encodeFourByThreePng(*shot)); err.empty())
    std::fprintf(stderr, "show386: screenshot of %s s written to %s (the same as --png-at %s:FILE)\n", when.c_str(),
                 path.c_str(), when.c_str());
  else
    std::fprintf(stderr, "show386: screenshot: %s\n", err.c_str());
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
    w.presenter->restart();  // the mux took wall time; pace from here
    return;
  }
  w.videoPath = nextCaptureName(".mp4");
  w.video = std::make_unique<VideoWriter>();
  if (std::string err = w.video->open(w.videoPath); !err.empty()) {
    std::fprintf(stderr, "show386: %s\n", err.c_str());
    w.video.reset();
    return;
  }
  w.video->picture(run.machine().now(), w.presenter->latest());
  // The step playing opens the file's first chapter.
  if (w.player)
    if (const StepEvent* playing = w.player->stepPlaying()) w.video->chapter(playing->at, playing->name);
  std::fprintf(stderr, "show386: recording a video to %s (Ctrl+F7 stops)\n", w.videoPath.c_str());
}

void Window::togglePause() {
  Impl& w = *impl_;
  w.paused = !w.paused;
  w.speaker.pause(w.paused);
  w.presenter->setPaused(w.paused);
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
void Window::sound(ShowRun&, const std::vector<std::int16_t>&) {}
void Window::finished(ShowRun&, const RunResult&) {}
PresentStats Window::stats() const { return {}; }
void Window::pollEvents(ShowRun&) {}
void Window::openAudio() {}
void Window::screenshot(ShowRun&) {}
void Window::toggleWavCapture() {}
void Window::toggleVideoCapture(ShowRun&) {}
void Window::togglePause() {}
void Window::attach(Player&) {}
void Window::step(ShowRun&, const StepEvent&) {}
bool Window::timelineKey(ShowRun&, int) { return false; }
void Window::landed(ShowRun&) {}
void Window::updateTitle(ShowRun&) {}
void Window::sendKey(ShowRun&, std::uint8_t) {}
std::string Window::nextCaptureName(const char*) { return ""; }
void Window::finishCaptures(ShowRun&) {}
}  // namespace host

#endif
