#pragma once
// The files a run writes: frame hashes, pictures at given instants, the
// trace and the sound. All are created in the run's output set before the
// show starts, so a bad path is reported before anything runs, and they are
// renamed into place together when it ended well.
#include <string>
#include <vector>

#include "host/core/cli.h"
#include "host/core/frame_hashes.h"
#include "host/core/output_file.h"
#include "host/core/run.h"
#include "host/core/wav.h"

namespace host {

class Recorder : public RunListener {
 public:
  Recorder() = default;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Creates the outputs the options name in `outputs`. Error line or "".
  // `hashWorkers`, `expectedEnd`: how the frame hashes are taken
  // (FrameHashes::open); 0 workers where the input comes live.
  std::string open(const Options& options, OutputSet& outputs, int hashWorkers = 0,
                   machine::Time expectedEnd = machine::kNever);
  void refresh(ShowRun& run) override;
  bool wantsSound() const override { return wav_.isOpen(); }
  void sound(ShowRun&, const std::vector<std::int16_t>& samples) override { wav_.write(samples); }
  void finished(ShowRun& run, const RunResult&) override;
  void trace(ShowRun& run, const machine::TraceEvent& e) override;
  // A failure of the frame hashes that no write error shows (a process
  // taking them died), as one line, or "".
  const std::string& error() const { return hashes_.error(); }

  // Writes one trace event as a JSON line.
  static std::string traceLine(const machine::TraceEvent& e);

 private:
  struct PendingPng {
    machine::Time at;
    OutputFile* file;
  };
  void writePng(const PendingPng& p);

  FrameHashes hashes_;
  OutputFile* trace_ = nullptr;
  WavWriter wav_;
  std::vector<PendingPng> pngs_;  // sorted by time, still to write
  machine::Picture last_;
  bool haveLast_ = false;
};

}  // namespace host
