#include "host/core/picture_io.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#ifdef SHOW386_HAVE_ZLIB
#include <zlib.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

// Multiply-and-fold over 64-bit words (two 0x00RRGGBB pixels each) in four
// independent lanes, folded together with the size at the end; the pixels
// after the last whole group of eight are folded in one by one.
namespace {
constexpr std::uint64_t kHashFactor = 0x9E3779B97F4A7C15ULL;
inline std::uint64_t hashMix(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * kHashFactor;
  return h ^ (h >> 29);
}
inline std::uint64_t pixelPair(const std::uint32_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    // The two pixels as they lie in memory are already the word, second
    // pixel on top; one load and one mask.
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w & 0x00FFFFFF00FFFFFFULL;
  }
  return (static_cast<std::uint64_t>(p[1] & 0xFFFFFF) << 32) | (p[0] & 0xFFFFFF);
}
}  // namespace

void PictureHasher::begin(int width, int height) {
  width_ = width;
  height_ = height;
  lane_[0] = 0x736f776f36383301ULL;
  lane_[1] = 0x736f776f36383302ULL;
  lane_[2] = 0x736f776f36383303ULL;
  lane_[3] = 0x736f776f36383304ULL;
  count_ = 0;
  pendingCount_ = 0;
}

void PictureHasher::group(const std::uint32_t* e) {
  lane_[0] = hashMix(lane_[0], pixelPair(e));
  lane_[1] = hashMix(lane_[1], pixelPair(e + 2));
  lane_[2] = hashMix(lane_[2], pixelPair(e + 4));
  lane_[3] = hashMix(lane_[3], pixelPair(e + 6));
}

void PictureHasher::add(const std::uint32_t* pixels, std::size_t count) {
  count_ += count;
  while (pendingCount_ > 0 && count > 0) {
    pending_[pendingCount_++] = *pixels++;
    --count;
    if (pendingCount_ == 8) {
      group(pending_);
      pendingCount_ = 0;
    }
  }
  // The lanes in locals for the run of whole groups: four chains the CPU
  // overlaps.
  std::uint64_t l0 = lane_[0], l1 = lane_[1], l2 = lane_[2], l3 = lane_[3];
  for (; count >= 8; count -= 8, pixels += 8) {
    l0 = hashMix(l0, pixelPair(pixels));
    l1 = hashMix(l1, pixelPair(pixels + 2));
    l2 = hashMix(l2, pixelPair(pixels + 4));
    l3 = hashMix(l3, pixelPair(pixels + 6));
  }
  lane_[0] = l0, lane_[1] = l1, lane_[2] = l2, lane_[3] = l3;
  while (count > 0) {
    pending_[pendingCount_++] = *pixels++;
    --count;
  }
}

std::uint64_t PictureHasher::finish() {
  std::uint64_t h =
      hashMix(0x736f776f36383300ULL, (static_cast<std::uint64_t>(width_) << 32) | static_cast<std::uint32_t>(height_));
  for (std::uint64_t l : lane_) h = hashMix(h, l);
  for (std::size_t i = 0; i < pendingCount_; ++i) h = hashMix(h, pending_[i] & 0xFFFFFF);
  return hashMix(h, count_);
}

std::uint64_t pictureHash(const machine::Picture& p) {
  PictureHasher hasher;
  hasher.begin(p.width, p.height);
  hasher.add(p.pixels.data(), p.pixels.size());
  return hasher.finish();
}

machine::Picture toFourByThree(const machine::Picture& p) {
  machine::Picture out;
  if (p.width <= 0 || p.height <= 0) return out;
  int factor = (640 + p.width - 1) / p.width;
  out.width = p.width * factor;
  out.height = out.width * 3 / 4;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  int last = -1;
  for (int y = 0; y < out.height; ++y) {
    int sy = static_cast<int>(static_cast<long long>(y) * p.height / out.height);
    std::uint32_t* dst = &out.pixels[static_cast<std::size_t>(y) * out.width];
    if (sy == last) {
      // The same source line as the one above: copy that.
      std::memcpy(dst, dst - out.width, static_cast<std::size_t>(out.width) * sizeof *dst);
      continue;
    }
    last = sy;
    const std::uint32_t* src = &p.pixels[static_cast<std::size_t>(sy) * p.width];
    for (int x = 0; x < p.width; ++x)
      for (int k = 0; k < factor; ++k) *dst++ = src[x];
  }
  return out;
}

namespace {
std::uint32_t crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
#ifdef SHOW386_HAVE_ZLIB
  return static_cast<std::uint32_t>(::crc32(crc, data, static_cast<uInt>(n)));
#else
  static std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
#endif
}

void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x >> 24));
  v.push_back(static_cast<std::uint8_t>(x >> 16));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
  v.push_back(static_cast<std::uint8_t>(x));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(out.data() + start, out.size() - start));
}

// The zlib stream's check sum of `data`: sixteen bytes at a time, each
// block adding its bytes to the first sum and their sum weighted 16 down to
// 1 (plus 16 times the first sum before the block) to the second, folded
// modulo 65521 every 5552 bytes as the sums would otherwise overflow.
std::uint32_t adler32Of(const std::uint8_t* data, std::size_t n) {
  constexpr std::uint32_t kBase = 65521;
  std::uint32_t a = 1, b = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsLow = _mm_set_epi16(9, 10, 11, 12, 13, 14, 15, 16);
  const __m128i weightsHigh = _mm_set_epi16(1, 2, 3, 4, 5, 6, 7, 8);
  while (n >= 16) {
    const std::size_t blocks = std::min<std::size_t>(n / 16, 5552 / 16);
    __m128i sum = zero, before = zero, weighted = zero;
    for (std::size_t i = 0; i < blocks; ++i, data += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
      before = _mm_add_epi32(before, sum);
      sum = _mm_add_epi32(sum, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLow));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHigh));
    }
    alignas(16) std::uint32_t s[4], p[4], w[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(s), sum);
    _mm_store_si128(reinterpret_cast<__m128i*>(p), before);
    _mm_store_si128(reinterpret_cast<__m128i*>(w), weighted);
    const std::uint64_t bytes = static_cast<std::uint64_t>(s[0]) + s[2];
    const std::uint64_t sumsBefore = static_cast<std::uint64_t>(p[0]) + p[2];
    const std::uint64_t weights = static_cast<std::uint64_t>(w[0]) + w[1] + w[2] + w[3];
    b = static_cast<std::uint32_t>((b + static_cast<std::uint64_t>(a) * 16 * blocks + 16 * sumsBefore + weights) %
                                   kBase);
    a = static_cast<std::uint32_t>((a + bytes) % kBase);
    n -= blocks * 16;
  }
#endif
  while (n > 0) {
    const std::size_t chunk = std::min<std::size_t>(n, 5552);
    for (std::size_t i = 0; i < chunk; ++i) {
      a += data[i];
      b += a;
    }
    a %= kBase;
    b %= kBase;
    data += chunk;
    n -= chunk;
  }
  return b << 16 | a;
}

// Palette indices of colours in the order they first appear: open
// addressing over 1024 slots (colour + 1, 0 is empty) and the index.
class PaletteOf {
 public:
  explicit PaletteOf(std::vector<std::uint32_t>& palette) : palette_(palette) { palette_.clear(); }
  // False when a 257th colour comes.
  bool indexOf(std::uint32_t colour, std::uint8_t& index) {
    std::uint32_t slot = ((colour * 0x9E3779B1u) >> 22) & 1023;
    for (;; slot = (slot + 1) & 1023) {
      if (keys_[slot] == colour + 1) {
        index = values_[slot];
        return true;
      }
      if (keys_[slot] == 0) break;
    }
    if (palette_.size() == 256) return false;
    keys_[slot] = colour + 1;
    values_[slot] = index = static_cast<std::uint8_t>(palette_.size());
    palette_.push_back(colour);
    return true;
  }
  // A line of pixels as indices; a pixel like the one before it takes its
  // index, so only the colour changes are looked up.
  bool indexLine(const std::uint32_t* line, std::size_t width, std::uint8_t* out) {
    std::uint32_t last = 0;
    std::uint8_t index = 0;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t colour = line[x] & 0xFFFFFF;
      if (x == 0 || colour != last) {
        if (!indexOf(colour, index)) return false;
        last = colour;
      }
      out[x] = index;
    }
    return true;
  }

 private:
  std::vector<std::uint32_t>& palette_;
  std::array<std::uint32_t, 1024> keys_{};
  std::array<std::uint8_t, 1024> values_{};
};

// The picture as palette indices, each line led by its filter byte (none),
// when it has 256 colours or fewer. A line like the one above (the 4:3
// scaling repeats most) is copied.
bool indexPicture(const machine::Picture& p, std::vector<std::uint8_t>& raw, std::vector<std::uint32_t>& palette) {
  const std::size_t width = static_cast<std::size_t>(p.width), stride = width + 1;
  raw.assign(stride * static_cast<std::size_t>(p.height), 0);
  PaletteOf colours(palette);
  for (std::size_t y = 0; y < static_cast<std::size_t>(p.height); ++y) {
    const std::uint32_t* line = p.pixels.data() + y * width;
    std::uint8_t* out = raw.data() + y * stride + 1;
    if (y > 0 && std::memcmp(line, line - width, width * sizeof *line) == 0) {
      std::memcpy(out, out - stride, width);
      continue;
    }
    if (!colours.indexLine(line, width, out)) return false;
  }
  return true;
}

// The lines and palette of toFourByThree(p) as indexPicture gives them,
// taken from `p` itself: every source line and pixel appears in the scaled
// picture, in the same order, so the colours come in the same order too.
// False (and nothing to go on) where some source line would be left out or
// there are more than 256 colours.
bool indexFourByThree(const machine::Picture& p, int& width, int& height, std::vector<std::uint8_t>& raw,
                      std::vector<std::uint32_t>& palette) {
  if (p.width <= 0 || p.height <= 0) return false;
  const int factor = (640 + p.width - 1) / p.width;
  width = p.width * factor;
  height = width * 3 / 4;
  if (height < p.height) return false;
  const std::size_t sw = static_cast<std::size_t>(p.width), stride = static_cast<std::size_t>(width) + 1;
  std::vector<std::uint8_t> line(sw);
  raw.assign(stride * static_cast<std::size_t>(height), 0);
  PaletteOf colours(palette);
  int last = -1;
  for (int y = 0; y < height; ++y) {
    const int sy = static_cast<int>(static_cast<long long>(y) * p.height / height);
    std::uint8_t* out = raw.data() + static_cast<std::size_t>(y) * stride;
    if (sy == last) {
      std::memcpy(out, out - stride, stride);
      continue;
    }
    const std::uint32_t* src = p.pixels.data() + static_cast<std::size_t>(sy) * sw;
    if (last >= 0 && std::memcmp(src, src - (sy - last) * sw, sw * sizeof *src) == 0) {
      // A source line like the one before it (a line-doubled mode).
      last = sy;
      std::memcpy(out, out - stride, stride);
      continue;
    }
    last = sy;
    if (!colours.indexLine(src, sw, line.data())) return false;
    std::uint8_t* dst = out + 1;
    if (factor == 1) {
      std::memcpy(dst, line.data(), sw);
    } else if (factor == 2) {
      for (std::size_t x = 0; x < sw; ++x) dst[2 * x] = dst[2 * x + 1] = line[x];
    } else {
      for (std::size_t x = 0; x < sw; ++x) std::memset(dst + x * factor, line[x], static_cast<std::size_t>(factor));
    }
  }
  return true;
}

std::vector<std::uint8_t> pngOf(int width, int height, const std::vector<std::uint8_t>& raw,
                                const std::vector<std::uint32_t>* palette);
}  // namespace

std::vector<std::uint8_t> encodePng(const machine::Picture& p) {
  std::vector<std::uint8_t> raw;
  std::vector<std::uint32_t> palette;
  if (indexPicture(p, raw, palette)) return pngOf(p.width, p.height, raw, &palette);
  raw.clear();
  raw.reserve(static_cast<std::size_t>(p.height) * (p.width * 3 + 1));
  for (int y = 0; y < p.height; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < p.width; ++x) {
      std::uint32_t px = p.pixels[static_cast<std::size_t>(y) * p.width + x];
      raw.push_back(static_cast<std::uint8_t>(px >> 16));
      raw.push_back(static_cast<std::uint8_t>(px >> 8));
      raw.push_back(static_cast<std::uint8_t>(px));
    }
  }
  return pngOf(p.width, p.height, raw, nullptr);
}

std::vector<std::uint8_t> encodeFourByThreePng(const machine::Picture& p) {
  std::vector<std::uint8_t> raw;
  std::vector<std::uint32_t> palette;
  int width = 0, height = 0;
  if (indexFourByThree(p, width, height, raw, palette)) return pngOf(width, height, raw, &palette);
  return encodePng(toFourByThree(p));
}

namespace {
// The PNG of lines led by their filter bytes: palette indices where there
// is a palette, RGB otherwise.
std::vector<std::uint8_t> pngOf(int width, int height, const std::vector<std::uint8_t>& raw,
                                const std::vector<std::uint32_t>* palette) {
  const bool indexed = palette != nullptr;
  std::vector<std::uint8_t> z;
#ifdef SHOW386_HAVE_ZLIB
  // The fastest level: the show's pictures are long runs and repeated
  // lines, which it finds as well as the slower ones nearly. The stream is
  // deflated bare and wrapped here: zlib's own check sum took an eighth of
  // the encoding, the one above a tenth of that. The bytes are those of
  // compress2 at the same level.
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
    z.resize(2 + deflateBound(&stream, static_cast<uLong>(raw.size())) + 4);
    z[0] = 0x78;                                      // deflate, 32 KiB window
    z[1] = 0x01;                                      // the fastest level; the header's check bits
    stream.next_in = const_cast<Bytef*>(raw.data());  // zlib only reads it
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = z.data() + 2;
    stream.avail_out = static_cast<uInt>(z.size() - 2);
    if (deflate(&stream, Z_FINISH) == Z_STREAM_END) {
      z.resize(2 + stream.total_out);
      put32(z, adler32Of(raw.data(), raw.size()));
    } else {
      z.clear();
    }
    deflateEnd(&stream);
  }
#endif
  if (z.empty()) {
    // A zlib stream of stored blocks: no compression, no library.
    z = {0x78, 0x01};
    std::size_t pos = 0;
    do {
      std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
      bool last = pos + n == raw.size();
      z.push_back(last ? 1 : 0);
      z.push_back(static_cast<std::uint8_t>(n));
      z.push_back(static_cast<std::uint8_t>(n >> 8));
      z.push_back(static_cast<std::uint8_t>(~n));
      z.push_back(static_cast<std::uint8_t>(~n >> 8));
      z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
               raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
      pos += n;
    } while (pos < raw.size());
    put32(z, adler32Of(raw.data(), raw.size()));
  }

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, static_cast<std::uint32_t>(width));
  put32(ihdr, static_cast<std::uint32_t>(height));
  // 8 bits a sample; colour type 3 (palette) or 2 (RGB).
  ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(indexed ? 3 : 2), 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  if (indexed) {
    std::vector<std::uint8_t> plte;
    for (std::uint32_t c : *palette)
      plte.insert(plte.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                               static_cast<std::uint8_t>(c)});
    chunk(out, "PLTE", plte);
  }
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace

}  // namespace host
