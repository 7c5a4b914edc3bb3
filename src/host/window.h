#pragma once
// The windowed front end: SDL2 window, sound, keys, and pacing to the sound
// device's clock (or the wall clock when there is no sound device).
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/run.h"

namespace host {

struct WindowOptions {
  int scale = 3;                  // the window starts at scale x (320 x 240)
  bool fullscreen = false;
  bool integerScaling = false;
  bool squareAspect = false;      // every scanned dot square instead of 4:3
  machine::Time seek = 0;         // run unpresented and unpaced to here first
  std::string captureDir = "capture";
};

class Window : public RunListener {
 public:
  ~Window();
  // Opens the window; an error line (naming --headless) when there is no display.
  std::string open(const WindowOptions& options = {});
  // At each refresh the window presents the picture, forwards keys and
  // paces virtual time to the sound device or the wall clock.
  void refresh(ShowRun& run) override;
  bool wantsSound() const override { return true; }
  void sound(ShowRun&, const std::vector<std::int16_t>& samples) override { queueAudio(samples); }

 private:
  void present(const machine::Picture& p);
  void pollEvents(ShowRun& run);
  void openAudio();
  void queueAudio(const std::vector<std::int16_t>& samples);
  void screenshot(ShowRun& run);
  void toggleWavCapture();
  void toggleVideoCapture(ShowRun& run);
  void togglePause();
  std::string nextCaptureName(const char* ending);
  void finishCaptures(ShowRun& run);

 public:
  // Closes any recording still running (the run ended).
  void close(ShowRun& run) { finishCaptures(run); }

 private:
  struct Impl;
  Impl* impl_ = nullptr;
};

}  // namespace host
