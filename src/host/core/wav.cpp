#include "host/core/wav.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "host/core/cli.h"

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

WavWriter::~WavWriter() { close(); }

std::string WavWriter::open(const std::string& path, int rate) {
  path_ = path;
  // What the rename would only find at the end: a directory or a file we
  // may not replace under that name.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || ::access(path.c_str(), W_OK) != 0))
    return "cannot write '" + shown(path) + "': " + std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
  // A device or a pipe (/dev/null, /dev/stdout, a FIFO) is written straight
  // through: renaming a temporary file onto it would replace the device.
  direct_ = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  auto slash = path.rfind('/');
  std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  temp_ = direct_ ? path : path.substr(0, name) + "." + path.substr(name) + ".partial-" + std::to_string(::getpid());
  file_ = std::fopen(temp_.c_str(), "wb");
  if (!file_) return "cannot write '" + shown(path) + "': " + std::strerror(errno);
  std::uint8_t h[44];
  header(h, rate, 0);
  rate_ = rate;
  if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) fail();
  return "";
}

void WavWriter::write(const std::vector<std::int16_t>& samples) {
  if (!file_ || samples.empty()) return;
  // Little-endian on disk whatever the host; a little-endian host writes
  // its samples as they are.
  if constexpr (std::endian::native == std::endian::little) {
    if (std::fwrite(samples.data(), 2, samples.size(), file_) != samples.size()) fail();
    bytes_ += samples.size() * 2;
    return;
  }
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) put16(&bytes[2 * i], static_cast<std::uint16_t>(samples[i]));
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail();
  bytes_ += bytes.size();
}

std::string WavWriter::close() {
  if (!file_) return "";
  std::uint8_t h[44];
  header(h, rate_, bytes_);
  if (direct_) {
    // Not seekable (a pipe) or not a file at all: the header stays as it
    // went out, sizes 0, as streamed WAV files have them.
    if (std::fseek(file_, 0, SEEK_SET) == 0) std::fwrite(h, 1, sizeof h, file_);
  } else if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h) {
    fail();
  }
  if (std::fflush(file_) != 0) fail();
  if (std::fclose(file_) != 0) fail();
  file_ = nullptr;
  if (!direct_ && !failed_ && std::rename(temp_.c_str(), path_.c_str()) != 0) fail();
  if (!failed_) return "";
  if (!direct_) std::remove(temp_.c_str());
  return "writing the sound to '" + shown(path_) + "' failed: " + std::strerror(failure_ ? failure_ : EIO);
}

void WavWriter::fail() {
  if (!failed_) failure_ = errno;
  failed_ = true;
}

}  // namespace host
