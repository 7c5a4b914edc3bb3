#pragma once
// The windowed front end: SDL2 window, sound and keys. What it shows and
// when is the live presenter's: the picture whose sound is playing, at each
// refresh of the display.
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/presenter.h"
#include "host/core/run.h"
#include "host/core/seek.h"

namespace host {

struct WindowOptions {
  int scale = 3;  // the window starts at scale x (320 x 240)
  bool fullscreen = false;
  bool integerScaling = false;
  bool squareAspect = false;  // every scanned dot square instead of 4:3
  std::string captureDir = "capture";
};

class Window : public RunListener {
 public:
  ~Window();
  // Opens the window; an error line (naming --headless) when there is no display.
  std::string open(const WindowOptions& options = {});
  // At each refresh of the machine the picture joins the presenter's queue,
  // and the display's refreshes are presented until the machine may run on.
  void refresh(ShowRun& run) override;
  bool wantsSound() const override { return true; }
  void sound(ShowRun& run, const std::vector<std::int16_t>& samples) override;
  // A recording the window makes has a chapter at each step.
  void step(ShowRun& run, const StepEvent& e) override;
  // What is still queued plays out.
  void finished(ShowRun& run, const RunResult& result) override;

  // The player the window plays: the user's keys go through it, and the
  // timeline keys seek in it. Before the run starts.
  void attach(Player& player);

  // Closes any recording still running (the run ended).
  void close(ShowRun& run) { finishCaptures(run); }
  // The figures of --stats.
  PresentStats stats() const;

 private:
  // Every event of the window and the keyboard is handled here, and only here.
  void pollEvents(ShowRun& run);
  void openAudio();
  void screenshot(ShowRun& run);
  void toggleWavCapture();
  void toggleVideoCapture(ShowRun& run);
  void togglePause();
  // Alt with a media player's key: a move on the timeline. True when the
  // key was one of them (it never reaches the machine).
  bool timelineKey(ShowRun& run, int scancode);
  void landed(ShowRun& run);
  void updateTitle(ShowRun& run);
  void sendKey(ShowRun& run, std::uint8_t code);
  std::string nextCaptureName(const char* ending);
  void finishCaptures(ShowRun& run);

  struct Impl;
  Impl* impl_ = nullptr;
};

}  // namespace host
