#pragma once
// The files a run writes: frame hashes, pictures at given instants, the
// trace and the sound. All are opened before the show starts, so a bad path is
// reported before anything runs.
#include <cstdio>
#include <string>
#include <vector>

#include "host/core/cli.h"
#include "host/core/run.h"
#include "host/core/wav.h"

namespace host {

class Recorder : public RunListener {
 public:
  Recorder() = default;
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Opens the outputs the options name. Returns an error line, or "".
  std::string open(const Options& options);
  void refresh(ShowRun& run) override;
  bool wantsSound() const override { return wav_.isOpen(); }
  void sound(ShowRun&, const std::vector<std::int16_t>& samples) override { wav_.write(samples); }
  void trace(ShowRun& run, const machine::TraceEvent& e) override;
  // Writes what is still pending and closes everything. Error line or "".
  std::string finish(ShowRun& run);

  // Writes one trace event as a JSON line.
  static std::string traceLine(const machine::TraceEvent& e);

 private:
  std::FILE* hashes_ = nullptr;
  std::FILE* trace_ = nullptr;
  WavWriter wav_;
  std::vector<PngRequest> pngs_;  // sorted by time, still to write
  std::string error_;
  machine::Picture last_;
  bool haveLast_ = false;
  // The last frame hash and the picture generation it was taken at.
  bool haveHash_ = false;
  std::uint64_t hashGeneration_ = 0;
  std::uint64_t hash_ = 0;
  std::uint64_t index_ = 0;
};

}  // namespace host
