#pragma once
// The files a run writes: frame hashes, pictures at given instants, the
// trace and the sound. All are created in the run's output set before the
// show starts, so a bad path is reported before anything runs, and they are
// renamed into place together when it ended well.
#include <string>
#include <vector>

#include "host/core/cli.h"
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
  std::string open(const Options& options, OutputSet& outputs);
  void refresh(ShowRun& run) override;
  bool wantsSound() const override { return wav_.isOpen(); }
  void sound(ShowRun&, const std::vector<std::int16_t>& samples) override { wav_.write(samples); }
  void finished(ShowRun& run, const RunResult&) override;
  void trace(ShowRun& run, const machine::TraceEvent& e) override;

  // Writes one trace event as a JSON line.
  static std::string traceLine(const machine::TraceEvent& e);

 private:
  struct PendingPng {
    machine::Time at;
    OutputFile* file;
  };
  void writePng(const PendingPng& p);

  OutputFile* hashes_ = nullptr;
  OutputFile* trace_ = nullptr;
  WavWriter wav_;
  std::vector<PendingPng> pngs_;  // sorted by time, still to write
  machine::Picture last_;
  bool haveLast_ = false;
  // The last frame hash and the picture generation it was taken at.
  bool haveHash_ = false;
  std::uint64_t hashGeneration_ = 0;
  std::uint64_t hash_ = 0;
  std::uint64_t index_ = 0;
};

}  // namespace host
