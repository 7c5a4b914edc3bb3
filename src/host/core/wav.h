#pragma once
// A 16-bit stereo PCM WAV file written as the sound arrives; the sizes in
// its header are filled in when it is closed. It is written under a
// temporary name beside the target and renamed into place only once it is
// whole, so a full disk never leaves a cut-off file under the name given.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates the file with a header for `rate` frames a second. Error line or "".
  std::string open(const std::string& path, int rate);
  bool isOpen() const { return file_ != nullptr; }
  // Interleaved left, right samples.
  void write(const std::vector<std::int16_t>& samples);
  // Patches the header and closes. Error line or "".
  std::string close();
  std::uint64_t frames() const { return bytes_ / 4; }

 private:
  void fail();

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string temp_;
  bool direct_ = false;  // the target is a device or pipe: written in place
  int rate_ = 0;
  std::uint64_t bytes_ = 0;
  bool failed_ = false;
  int failure_ = 0;  // errno of the first failed write
};

}  // namespace host
