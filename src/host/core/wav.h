#pragma once
// A 16-bit stereo PCM WAV file written as the sound arrives. Its header
// carries the sizes, filled in at the end where the file can seek; a pipe
// or device gets the largest sizes instead, which readers of a stream take
// as "to the end".
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/core/output_file.h"

namespace host {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Writes into `file`, which its owner completes and renames.
  std::string open(OutputFile& file, int rate);
  // Writes a file of its own at `path` (whole or not at all, renamed into
  // place by close()). Error line or "".
  std::string open(const std::string& path, int rate);
  bool isOpen() const { return file_ != nullptr; }
  // Interleaved left, right samples.
  void write(const std::vector<std::int16_t>& samples);
  void write(const std::int16_t* samples, std::size_t count);
  // Patches the header and flushes; a file of its own is then renamed into
  // place. Error line or "".
  std::string close();
  std::uint64_t frames() const { return bytes_ / 4; }

 private:
  OutputFile* file_ = nullptr;
  std::unique_ptr<OutputFile> own_;
  int rate_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace host
