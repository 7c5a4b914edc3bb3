#pragma once
// Pictures leaving the machine: a 64-bit hash per refresh, 4:3 PNG files.
#include <cstdint>
#include <string>
#include <vector>

#include "machine/vga.h"

namespace host {

// A 64-bit hash of the size and the RGB of every pixel.
std::uint64_t pictureHash(const machine::Picture& p);

// The same hash taken as the lines arrive, so that a scan-out can be hashed
// without a whole picture in memory: begin, the pixels in order (in any
// runs), then finish.
class PictureHasher : public machine::ScanSink {
 public:
  void begin(int width, int height) override;
  void line(const std::uint32_t* pixels) override { add(pixels, static_cast<std::size_t>(width_)); }
  void add(const std::uint32_t* pixels, std::size_t count);
  std::uint64_t finish();

 private:
  void group(const std::uint32_t* eight);

  int width_ = 0, height_ = 0;
  std::uint64_t lane_[4] = {};
  std::uint64_t count_ = 0;
  std::uint32_t pending_[8] = {};
  std::size_t pendingCount_ = 0;
};

// The picture scaled (nearest) to square pixels at 4:3: each line widened by
// an integer factor to at least 640 pixels, the height then 3/4 of that.
machine::Picture toFourByThree(const machine::Picture& p);

// Encodes the picture as PNG bytes: 8-bit palette colour when it has 256
// colours or fewer, 8-bit RGB otherwise; deflated by zlib at its fastest
// level where the build has zlib, stored blocks where it has not. The files
// are written by the output module (output_file.h), whole or not at all.
std::vector<std::uint8_t> encodePng(const machine::Picture& p);
// The same bytes as encodePng(toFourByThree(p)), the colours looked up in
// the picture itself and only their indices scaled.
std::vector<std::uint8_t> encodeFourByThreePng(const machine::Picture& p);

}  // namespace host
