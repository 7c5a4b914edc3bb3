#pragma once
// The show written as a video while it runs: a frame at each refresh, the
// card's sound, and a progress bar on a terminal (a plain final line
// otherwise).
#include <chrono>
#include <string>

#include "host/core/run.h"
#include "host/core/video.h"

namespace host {

class VideoExport : public RunListener {
 public:
  // Starts the writer for `path`. `total` is the virtual time the run will
  // reach, for the progress bar. Error line or "".
  std::string open(const std::string& path, machine::Time total);

  void refresh(ShowRun& run) override;
  bool wantsSound() const override { return true; }
  void sound(ShowRun&, const std::vector<std::int16_t>& samples) override;
  // Each step of the sequence is a chapter of the file.
  void step(ShowRun&, const StepEvent& e) override { writer_.chapter(e.at, e.name); }

  // Writes the last frames and the file. Error line or "".
  std::string finish(ShowRun& run);

 private:
  void progress(double at, bool force);

  VideoWriter writer_;
  machine::Picture picture_;
  std::string path_;
  double total_ = 0;
  bool terminal_ = false;
  std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace host
