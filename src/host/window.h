#pragma once
// The windowed front end: SDL2 window, sound, keys, and pacing to the sound
// device's clock (or the wall clock when there is no sound device).
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/run.h"

namespace host {

class Window {
 public:
  ~Window();
  // Opens the window; an error line (naming --headless) when there is no display.
  std::string open();
  // Hooks the window into the run: presents each refresh, forwards keys and
  // paces virtual time to the wall clock.
  void attach(ShowRun& run);

 private:
  void refresh(ShowRun& run);
  void present(const machine::Picture& p);
  void pollEvents(ShowRun& run);
  void openAudio();
  void queueAudio(const std::vector<std::int16_t>& samples);

  struct Impl;
  Impl* impl_ = nullptr;
};

}  // namespace host
