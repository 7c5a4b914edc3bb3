#include "host/window.h"

#ifdef SHOW386_HAVE_SDL
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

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
  std::chrono::steady_clock::time_point wallStart;
  machine::Time virtualStart = 0;
  bool started = false;
  int closeRequests = 0;
  // Sound: the card's output queued to the device. The queue's depth paces
  // the machine, so the sound neither runs dry nor drifts from the picture.
  SDL_AudioDeviceID audio = 0;
  bool muted = false;
  std::vector<std::int16_t> silence;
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

std::string Window::open() {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return std::string("no display available (") + SDL_GetError() + "); use --headless to run without a window";
  }
  impl_ = new Impl;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  impl_->window = SDL_CreateWindow("show386", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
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
  if (!w.audio) return;
  const std::vector<std::int16_t>* out = &samples;
  if (w.muted) {
    w.silence.assign(samples.size(), 0);
    out = &w.silence;
  }
  SDL_QueueAudio(w.audio, out->data(), static_cast<Uint32>(out->size() * sizeof(std::int16_t)));
}

void Window::attach(ShowRun& run) {
  auto chainedAudio = run.onAudio;
  run.onAudio = [this, chainedAudio](const std::vector<std::int16_t>& samples) {
    if (chainedAudio) chainedAudio(samples);
    queueAudio(samples);
  };
  auto chained = run.onRefresh;
  run.onRefresh = [this, &run, chained] {
    if (chained) chained();
    refresh(run);
  };
}

void Window::present(const machine::Picture& p) {
  Impl& w = *impl_;
  if (!w.texture || w.textureW != p.width || w.textureH != p.height) {
    if (w.texture) SDL_DestroyTexture(w.texture);
    w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, p.width, p.height);
    w.textureW = p.width;
    w.textureH = p.height;
  }
  if (!w.texture) return;
  SDL_UpdateTexture(w.texture, nullptr, p.pixels.data(), p.width * 4);
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
  // Letterbox to 4:3.
  int dw = ow, dh = ow * 3 / 4;
  if (dh > oh) {
    dh = oh;
    dw = oh * 4 / 3;
  }
  SDL_Rect dst{(ow - dw) / 2, (oh - dh) / 2, dw, dh};
  SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
  SDL_RenderClear(w.renderer);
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
  m.vga().scanOut(w.picture);
  present(w.picture);
  pollEvents(run);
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

}  // namespace host

#else

namespace host {
struct Window::Impl {};
Window::~Window() {}
std::string Window::open() { return "this build has no window; use --headless"; }
void Window::attach(ShowRun&) {}
void Window::refresh(ShowRun&) {}
void Window::present(const machine::Picture&) {}
void Window::pollEvents(ShowRun&) {}
void Window::openAudio() {}
void Window::queueAudio(const std::vector<std::int16_t>&) {}
}  // namespace host

#endif
