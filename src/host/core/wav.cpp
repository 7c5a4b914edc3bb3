#include "host/core/wav.h"

#include <bit>
#include <cstring>

namespace host {

namespace {
void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// The canonical 44-byte header. RIFF sizes are 32-bit; a longer recording
// keeps the largest size that fits (readers then take the data to the end).
void header(std::uint8_t* h, int rate, std::uint64_t dataBytes) {
  std::uint32_t data = dataBytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<std::uint32_t>(dataBytes);
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, 2);  // stereo
  put32(h + 24, static_cast<std::uint32_t>(rate));
  put32(h + 28, static_cast<std::uint32_t>(rate) * 4);
  put16(h + 32, 4);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data);
}
}  // namespace

WavWriter::~WavWriter() {
  if (own_) own_->abandon();
}

std::string WavWriter::open(OutputFile& file, int rate) {
  file_ = &file;
  rate_ = rate;
  bytes_ = 0;
  std::uint8_t h[44];
  // A stream that cannot be patched says "as long as it goes".
  header(h, rate, file.seekable() ? 0 : ~std::uint64_t{0});
  file.write(h, sizeof h);
  return "";
}

std::string WavWriter::open(const std::string& path, int rate) {
  own_ = std::make_unique<OutputFile>();
  if (std::string err = own_->open(path); !err.empty()) {
    own_.reset();
    return err;
  }
  return open(*own_, rate);
}

void WavWriter::write(const std::vector<std::int16_t>& samples) { write(samples.data(), samples.size()); }

void WavWriter::write(const std::int16_t* samples, std::size_t count) {
  if (!file_ || count == 0) return;
  // Little-endian on disk whatever the host; a little-endian host writes
  // its samples as they are.
  if constexpr (std::endian::native == std::endian::little) {
    file_->write(samples, count * 2);
  } else {
    std::vector<std::uint8_t> bytes(count * 2);
    for (std::size_t i = 0; i < count; ++i) put16(&bytes[2 * i], static_cast<std::uint16_t>(samples[i]));
    file_->write(bytes.data(), bytes.size());
  }
  bytes_ += count * 2;
}

std::string WavWriter::close() {
  if (!file_) return "";
  std::uint8_t h[44];
  header(h, rate_, bytes_);
  file_->rewriteStart(h, sizeof h);
  file_->flush();
  std::string err = file_->error();
  file_ = nullptr;
  if (own_) {
    std::string committed = own_->commit();
    if (err.empty()) err = committed;
    own_.reset();
  }
  return err;
}

}  // namespace host
