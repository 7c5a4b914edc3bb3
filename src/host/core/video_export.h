#pragma once
// The show written as a video while it runs: a frame at each refresh, the
// card's sound, and a progress bar on a terminal (a plain final line
// otherwise).
#include <chrono>
#include <string>

#include "host/core/output_file.h"
#include "host/core/run.h"
#include "host/core/video.h"

namespace host {

class VideoExport : public RunListener {
 public:
  // Starts the writer into `file`. `total` is the virtual time the run will
  // reach, for the progress bar. Error line or "".
  std::string open(OutputFile& file, machine::Time total);
  // The program's DOS text goes to the same terminal as the bar: the bar
  // steps aside for it.
  void setConsoleOnTerminal(bool onTerminal) { consoleOnTerminal_ = onTerminal; }

  void refresh(ShowRun& run) override;
  bool wantsSound() const override { return true; }
  void sound(ShowRun&, const std::vector<std::int16_t>& samples) override;
  // Each step of the sequence is a chapter of the file.
  void step(ShowRun&, const StepEvent& e) override { writer_.chapter(e.at, e.name); }
  void console(ShowRun&, std::string_view text) override;

  // Writes the last frames and the file; the bar is gone after it. Error
  // line or "".
  std::string finish(ShowRun& run);
  void abandon();
  // "wrote show.mp4: 143.0 s of the show in 52.1 s (10024 frames)"
  std::string summary() const;

 private:
  void progress(double at, bool force);
  void eraseBar();

  VideoWriter writer_;
  machine::Picture picture_;
  std::string path_;
  double total_ = 0;
  double shown_ = 0, wall_ = 0;
  bool terminal_ = false;
  bool consoleOnTerminal_ = false;
  bool barShown_ = false;
  bool consoleLineOpen_ = false;  // DOS text without its newline yet
  std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace host
