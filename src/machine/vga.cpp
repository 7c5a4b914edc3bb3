#include "machine/vga.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if !defined(SHOW386_VGA_WIDE)
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SHOW386_VGA_WIDE 1
#else
#define SHOW386_VGA_WIDE 0
#endif
#endif
#if SHOW386_VGA_WIDE
#include <immintrin.h>
#endif

#include "machine/machine.h"

namespace machine {

namespace {
std::uint8_t rotate(std::uint8_t v, int n) {
  n &= 7;
  return static_cast<std::uint8_t>((v >> n) | (v << (8 - n)));
}

#if SHOW386_VGA_WIDE
// Chain-4 block writes to all four planes, 32 or 64 source bytes a step:
// byte p of each source dword goes to the low byte of the same dword in
// plane p. Each stops before the 64 KiB wrap and returns the bytes written
// (from `a`, a multiple of 4); src == nullptr writes `fill`.
__attribute__((target("avx2"))) std::size_t chain4Avx2(std::uint8_t* const planes[4], std::uint32_t a,
                                                       const std::uint8_t* src, std::uint8_t fill, std::size_t count) {
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256i filled = _mm256_set1_epi8(static_cast<char>(fill));
  std::size_t i = 0;
  for (; i + 32 <= count && static_cast<std::uint16_t>(a) <= 0xFFE0; i += 32, a += 32) {
    const std::uint16_t off = static_cast<std::uint16_t>(a);
    const __m256i bytes = src ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)) : filled;
    __m256i* at0 = reinterpret_cast<__m256i*>(planes[0] + off);
    __m256i* at1 = reinterpret_cast<__m256i*>(planes[1] + off);
    __m256i* at2 = reinterpret_cast<__m256i*>(planes[2] + off);
    __m256i* at3 = reinterpret_cast<__m256i*>(planes[3] + off);
    _mm256_storeu_si256(at0, _mm256_blendv_epi8(_mm256_loadu_si256(at0), bytes, low));
    _mm256_storeu_si256(at1, _mm256_blendv_epi8(_mm256_loadu_si256(at1), _mm256_srli_epi32(bytes, 8), low));
    _mm256_storeu_si256(at2, _mm256_blendv_epi8(_mm256_loadu_si256(at2), _mm256_srli_epi32(bytes, 16), low));
    _mm256_storeu_si256(at3, _mm256_blendv_epi8(_mm256_loadu_si256(at3), _mm256_srli_epi32(bytes, 24), low));
  }
  return i;
}

// With byte-masked stores the planes' other bytes are not even read.
__attribute__((target("avx512f,avx512bw"))) std::size_t chain4Avx512(std::uint8_t* const planes[4], std::uint32_t a,
                                                                     const std::uint8_t* src, std::uint8_t fill,
                                                                     std::size_t count) {
  const __mmask64 low = 0x1111111111111111ull;
  const __m512i filled = _mm512_set1_epi8(static_cast<char>(fill));
  std::size_t i = 0;
  for (; i + 64 <= count && static_cast<std::uint16_t>(a) <= 0xFFC0; i += 64, a += 64) {
    const std::uint16_t off = static_cast<std::uint16_t>(a);
    const __m512i bytes = src ? _mm512_loadu_si512(src + i) : filled;
    _mm512_mask_storeu_epi8(planes[0] + off, low, bytes);
    // (The zero-masked shift: the plain one trips a false warning in GCC.)
    _mm512_mask_storeu_epi8(planes[1] + off, low, _mm512_maskz_srli_epi32(0xFFFF, bytes, 8));
    _mm512_mask_storeu_epi8(planes[2] + off, low, _mm512_maskz_srli_epi32(0xFFFF, bytes, 16));
    _mm512_mask_storeu_epi8(planes[3] + off, low, _mm512_maskz_srli_epi32(0xFFFF, bytes, 24));
  }
  return i;
}

// Asked during static initialisation, so the CPU's features are read first.
const int kWidestVector = (__builtin_cpu_init(), __builtin_cpu_supports("avx512bw")) ? 512
                          : __builtin_cpu_supports("avx2")                           ? 256
                                                                                     : 128;
#else
const int kWidestVector = 128;
#endif
int widestVector = kWidestVector;
}  // namespace

int Vga::limitVectorWidth(int bits) {
  const int before = widestVector;
  widestVector = std::min(bits, kWidestVector);
  return before;
}

Vga::Vga(Machine& m) : m_(m) {
  // Power-on: a colour text mode clocking until the BIOS programs a mode.
  seq_ = {0x03, 0x00, 0x03, 0x00, 0x02};
  crtc_ = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
           0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
  gc_ = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
  for (int i = 0; i < 16; ++i) ac_[i] = static_cast<std::uint8_t>(i);
  ac_[0x10] = 0x0C;
  ac_[0x12] = 0x0F;
  retime();
}

// ---------------------------------------------------------------- timing ---

Vga::Timing Vga::timing() const {
  Timing t{};
  std::int64_t clock = ((misc_ >> 2) & 3) == 1 ? kClock28 : kClock25;
  if (seq_[1] & 0x08) clock /= 2;
  t.dotClock = clock;
  int charWidth = (seq_[1] & 1) ? 8 : 9;
  t.dotsPerLine = (crtc_[0] + 5) * charWidth;
  int vt = crtc_[6] | ((crtc_[7] & 0x01) << 8) | ((crtc_[7] & 0x20) << 4);
  t.totalLines = vt + 2;
  int vrs = crtc_[0x10] | ((crtc_[7] & 0x04) << 6) | ((crtc_[7] & 0x80) << 2);
  t.retraceStart = vrs;
  int end = vrs + 1;
  while ((end & 0x0F) != (crtc_[0x11] & 0x0F)) ++end;
  t.retraceEnd = end;
  if (t.totalLines < 2) t.totalLines = 2;
  if (t.retraceStart >= t.totalLines) t.retraceStart = t.totalLines - 1;
  if (t.retraceEnd > t.totalLines + 16) t.retraceEnd = t.totalLines + 16;
  return t;
}

Time Vga::lineTime(std::int64_t line) const {
  __int128 p = static_cast<__int128>(line) * timing_.dotsPerLine * kPicosPerSecond;
  return origin_ + static_cast<Time>((p + timing_.dotClock - 1) / timing_.dotClock);
}

std::int64_t Vga::lineAt(Time t) const {
  __int128 p = static_cast<__int128>(t - origin_) * timing_.dotClock;
  return static_cast<std::int64_t>(p / (static_cast<__int128>(timing_.dotsPerLine) * kPicosPerSecond));
}

double Vga::refreshHz() const {
  return static_cast<double>(timing_.dotClock) / (static_cast<double>(timing_.dotsPerLine) * timing_.totalLines);
}

Time Vga::framePeriod() const {
  __int128 p = static_cast<__int128>(timing_.totalLines) * timing_.dotsPerLine * kPicosPerSecond;
  return static_cast<Time>(p / timing_.dotClock);
}

bool Vga::inRetrace(Time t) const {
  if (t < origin_) return false;
  std::int64_t line = lineAt(t) % timing_.totalLines;
  // The retrace may run past the frame's last line into the next frame.
  if (line < timing_.retraceEnd - timing_.totalLines) return true;
  return line >= timing_.retraceStart && line < timing_.retraceEnd;
}

Time Vga::nextChange(std::uint16_t port, Time now) {
  if (port != 0x3DA) return kNever;
  std::int64_t line = lineAt(now);
  std::int64_t frame = line / timing_.totalLines;
  // Candidate edges around the current frame, the first one after now wins.
  for (std::int64_t f = frame - 1; f <= frame + 1; ++f) {
    std::int64_t base = f * timing_.totalLines;
    for (std::int64_t edge : {base + timing_.retraceStart, base + timing_.retraceEnd}) {
      Time at = lineTime(edge);
      if (at > now) return at;
    }
  }
  return lineTime((frame + 2) * timing_.totalLines + timing_.retraceStart);
}

void Vga::retime() {
  Timing t = timing();
  if (t.dotClock == timing_.dotClock && t.dotsPerLine == timing_.dotsPerLine && t.totalLines == timing_.totalLines &&
      t.retraceStart == timing_.retraceStart && t.retraceEnd == timing_.retraceEnd)
    return;
  timing_ = t;
  // A new timing restarts the frame at the top of the picture.
  origin_ = m_.now();
  frame_ = 0;
  scheduleRetrace();
}

void Vga::scheduleRetrace() {
  if (pending_) m_.events().cancel(pending_);
  Time at = lineTime(frame_ * timing_.totalLines + timing_.retraceStart);
  pending_ = m_.events().schedule(at, [this] {
    pending_ = 0;
    ++frame_;
    ++refreshes_;
    scheduleRetrace();
    if (onRetraceStart) onRetraceStart();
  });
}

bool Vga::timingRegister(int i) const { return i == 0 || i == 6 || i == 7 || i == 0x10 || i == 0x11; }

// ----------------------------------------------------------------- ports ---

void Vga::writeCrtc(int index, std::uint8_t value) {
  if (index >= 25) return;
  // Register 0x11 bit 7 protects registers 0-7, except the line compare bit
  // of the overflow register.
  if ((crtc_[0x11] & 0x80) && index <= 7) {
    if (index == 7) crtc_[7] = static_cast<std::uint8_t>((crtc_[7] & ~0x10) | (value & 0x10));
    return;
  }
  crtc_[index] = value;
  if (timingRegister(index)) retime();
}

std::uint8_t Vga::in8(std::uint16_t port) {
  switch (port) {
    case 0x3C0:
      return acIndex_;
    case 0x3C1:
      return ac_[(acIndex_ & 0x1F) < 21 ? (acIndex_ & 0x1F) : 0];
    case 0x3C2:
      return 0x70;  // input status 0: no switch sense, no pending CRT interrupt
    case 0x3C4:
      return seqIndex_;
    case 0x3C5:
      return seqIndex_ < 5 ? seq_[seqIndex_] : 0xFF;
    case 0x3C6:
      return dacMask_;
    case 0x3C7:
      return dacState_;
    case 0x3C8:
      return dacWrite_;
    case 0x3C9: {
      std::uint8_t v = dac_[dacRead_ * 3 + dacReadPhase_];
      if (++dacReadPhase_ == 3) {
        dacReadPhase_ = 0;
        ++dacRead_;
      }
      return v;
    }
    case 0x3CC:
      return misc_;
    case 0x3CE:
      return gcIndex_;
    case 0x3CF:
      return gcIndex_ < 9 ? gc_[gcIndex_] : 0xFF;
    case 0x3D4:
      return crtcIndex_;
    case 0x3D5:
      return crtcIndex_ < 25 ? crtc_[crtcIndex_] : 0xFF;
    case 0x3DA: {
      acFlipFlop_ = false;
      bool vr = inRetrace(m_.now());
      return static_cast<std::uint8_t>(vr ? 0x09 : 0x00);
    }
    default:
      return 0xFF;
  }
}

void Vga::out8(std::uint16_t port, std::uint8_t value) {
  ++generation_;
  switch (port) {
    case 0x3C0:
      if (!acFlipFlop_) {
        acIndex_ = value & 0x3F;
      } else {
        int i = acIndex_ & 0x1F;
        if (i < 21) ac_[i] = value;
      }
      acFlipFlop_ = !acFlipFlop_;
      return;
    case 0x3C2:
      misc_ = value;
      retime();
      return;
    case 0x3C4:
      seqIndex_ = value & 7;
      return;
    case 0x3C5:
      if (seqIndex_ < 5) {
        seq_[seqIndex_] = value;
        if (seqIndex_ == 1) retime();
      }
      return;
    case 0x3C6:
      dacMask_ = value;
      return;
    case 0x3C7:
      dacRead_ = value;
      dacReadPhase_ = 0;
      dacState_ = 3;
      return;
    case 0x3C8:
      dacWrite_ = value;
      dacWritePhase_ = 0;
      dacState_ = 0;
      return;
    case 0x3C9:
      dacPending_[dacWritePhase_] = value & 0x3F;
      if (++dacWritePhase_ == 3) {
        dacWritePhase_ = 0;
        std::copy(dacPending_.begin(), dacPending_.end(), dac_.begin() + dacWrite_ * 3);
        ++dacWrite_;  // wraps from 255 to 0
      }
      return;
    case 0x3CE:
      gcIndex_ = value & 0x0F;
      return;
    case 0x3CF:
      if (gcIndex_ < 9) gc_[gcIndex_] = value;
      return;
    case 0x3D4:
      crtcIndex_ = value & 0x3F;
      return;
    case 0x3D5:
      writeCrtc(crtcIndex_, value);
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------- memory ---

namespace {
struct Decoded {
  bool hit;
  std::uint32_t offset;
};
}  // namespace

static Decoded decodeWindow(std::uint8_t gc6, std::uint32_t address) {
  switch ((gc6 >> 2) & 3) {
    case 0:
      if (address >= 0xA0000 && address < 0xC0000) return {true, address - 0xA0000};
      break;
    case 1:
      if (address >= 0xA0000 && address < 0xB0000) return {true, address - 0xA0000};
      break;
    case 2:
      if (address >= 0xB0000 && address < 0xB8000) return {true, address - 0xB0000};
      break;
    default:
      if (address >= 0xB8000 && address < 0xC0000) return {true, address - 0xB8000};
      break;
  }
  return {false, 0};
}

void Vga::cpuWrite(std::uint32_t address, std::uint8_t value) {
  ++generation_;
  flushChain4();
  Decoded d = decodeWindow(gc_[6], address);
  if (!d.hit) return;
  std::uint32_t a = d.offset;
  std::uint8_t planeMask = seq_[2] & 0x0F;
  std::uint16_t offset;
  if (seq_[4] & 0x08) {  // chain-4: the low two address bits pick the plane
    planeMask &= static_cast<std::uint8_t>(1u << (a & 3));
    offset = static_cast<std::uint16_t>(a & 0xFFFC);
  } else if (!(seq_[4] & 0x04)) {  // odd/even: even bytes to planes 0/2, odd to 1/3
    planeMask &= (a & 1) ? 0x0A : 0x05;
    offset = static_cast<std::uint16_t>(a & 0xFFFE);
  } else {
    offset = static_cast<std::uint16_t>(a & 0xFFFF);
  }
  int writeMode = gc_[5] & 3;
  std::uint8_t bitMask = gc_[8];
  int function = (gc_[3] >> 3) & 3;
  std::uint8_t data[4];
  switch (writeMode) {
    case 0: {
      std::uint8_t v = rotate(value, gc_[3] & 7);
      for (int p = 0; p < 4; ++p) data[p] = (gc_[1] & (1 << p)) ? ((gc_[0] & (1 << p)) ? 0xFF : 0x00) : v;
      break;
    }
    case 1:
      for (int p = 0; p < 4; ++p) {
        if (planeMask & (1 << p)) planes_[p][offset] = latch_[p];
      }
      return;
    case 2:
      for (int p = 0; p < 4; ++p) data[p] = (value & (1 << p)) ? 0xFF : 0x00;
      break;
    default: {
      std::uint8_t v = rotate(value, gc_[3] & 7);
      bitMask &= v;
      for (int p = 0; p < 4; ++p) data[p] = (gc_[0] & (1 << p)) ? 0xFF : 0x00;
      function = 0;
      break;
    }
  }
  for (int p = 0; p < 4; ++p) {
    if (!(planeMask & (1 << p))) continue;
    std::uint8_t d8 = data[p];
    switch (function) {
      case 1:
        d8 &= latch_[p];
        break;
      case 2:
        d8 |= latch_[p];
        break;
      case 3:
        d8 ^= latch_[p];
        break;
      default:
        break;
    }
    planes_[p][offset] = static_cast<std::uint8_t>((d8 & bitMask) | (latch_[p] & ~bitMask));
  }
}

void Vga::cpuWriteBlock(std::uint32_t address, const std::uint8_t* src, std::uint8_t fill, std::size_t count) {
  ++generation_;
  // Write mode 0 with no rotation, no logical function, no set/reset and a
  // full bit mask stores the CPU byte itself: no latches are involved.
  const bool plain = (gc_[5] & 3) == 0 && (gc_[3] & 0x1F) == 0 && (gc_[1] & 0x0F) == 0 && gc_[8] == 0xFF;
  Decoded d = decodeWindow(gc_[6], address);
  Decoded last = decodeWindow(gc_[6], address + static_cast<std::uint32_t>(count ? count - 1 : 0));
  if (!plain || !d.hit || !last.hit || last.offset < d.offset) {
    for (std::size_t i = 0; i < count; ++i) cpuWrite(address + static_cast<std::uint32_t>(i), src ? src[i] : fill);
    return;
  }
  const std::uint8_t mask = seq_[2] & 0x0F;
  std::uint32_t a = d.offset;
  if ((seq_[4] & 0x08) && mask == 0x0F) {  // chain-4 to every plane: four bytes share an offset
    if (a + count <= 0x10000) {
      deferChain4(a, src, fill, count);
    } else {
      flushChain4();
      writeChain4(a, src, fill, count);
    }
    return;
  }
  flushChain4();
  if (seq_[4] & 0x08) {  // chain-4
    for (std::size_t i = 0; i < count; ++i, ++a) {
      int p = static_cast<int>(a & 3);
      if (mask & (1 << p)) planes_[p][a & 0xFFFC] = src ? src[i] : fill;
    }
  } else if (!(seq_[4] & 0x04)) {  // odd/even
    for (std::size_t i = 0; i < count; ++i, ++a) {
      std::uint8_t m = mask & ((a & 1) ? 0x0A : 0x05);
      std::uint16_t off = static_cast<std::uint16_t>(a & 0xFFFE);
      std::uint8_t v = src ? src[i] : fill;
      for (int p = 0; p < 4; ++p)
        if (m & (1 << p)) planes_[p][off] = v;
    }
  } else {  // planar: the same bytes into every enabled plane
    for (int p = 0; p < 4; ++p) {
      if (!(mask & (1 << p))) continue;
      std::size_t done = 0;
      while (done < count) {
        std::uint16_t off = static_cast<std::uint16_t>(a + done);
        std::size_t n = std::min<std::size_t>(count - done, 0x10000 - off);
        if (src)
          std::copy(src + done, src + done + n, planes_[p].begin() + off);
        else
          std::fill(planes_[p].begin() + off, planes_[p].begin() + off + n, fill);
        done += n;
      }
    }
  }
}

void Vga::writeChain4(std::uint32_t a, const std::uint8_t* src, std::uint8_t fill, std::size_t count) const {
  std::size_t i = 0;
  for (; i < count && (a & 3); ++i, ++a) planes_[a & 3][a & 0xFFFC] = src ? src[i] : fill;
  std::uint8_t* p0 = planes_[0].data();
  std::uint8_t* p1 = planes_[1].data();
  std::uint8_t* p2 = planes_[2].data();
  std::uint8_t* p3 = planes_[3].data();
#if SHOW386_VGA_WIDE
  if (widestVector >= 256) {
    std::uint8_t* const planes[4] = {p0, p1, p2, p3};
    const std::uint8_t* from = src ? src + i : nullptr;
    const std::size_t n = widestVector >= 512 ? chain4Avx512(planes, a, from, fill, count - i)
                                              : chain4Avx2(planes, a, from, fill, count - i);
    i += n;
    a += static_cast<std::uint32_t>(n);
  }
#endif
  if (src) {
#if defined(__SSE2__)
    // Sixteen bytes at a time: byte p of each source dword goes to the
    // low byte of the same dword in plane p, the other three bytes of
    // the plane's dwords are kept.
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; i + 16 <= count && static_cast<std::uint16_t>(a) <= 0xFFF0; i += 16, a += 16) {
      const std::uint16_t off = static_cast<std::uint16_t>(a);
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      auto merge = [low](std::uint8_t* plane, __m128i mine) {
        __m128i* at = reinterpret_cast<__m128i*>(plane);
        _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(low, _mm_loadu_si128(at)), _mm_and_si128(mine, low)));
      };
      merge(p0 + off, bytes);
      merge(p1 + off, _mm_srli_epi32(bytes, 8));
      merge(p2 + off, _mm_srli_epi32(bytes, 16));
      merge(p3 + off, _mm_srli_epi32(bytes, 24));
    }
#endif
    for (; i + 4 <= count; i += 4, a += 4) {
      const std::uint16_t off = static_cast<std::uint16_t>(a);
      p0[off] = src[i];
      p1[off] = src[i + 1];
      p2[off] = src[i + 2];
      p3[off] = src[i + 3];
    }
  } else {
    for (; i + 4 <= count; i += 4, a += 4) {
      const std::uint16_t off = static_cast<std::uint16_t>(a);
      p0[off] = p1[off] = p2[off] = p3[off] = fill;
    }
  }
  for (; i < count; ++i, ++a) planes_[a & 3][a & 0xFFFC] = src ? src[i] : fill;
}

// Nothing reads the planes between most frames a program copies in with
// chain-4 (a run that shows or hashes no picture never scans one out), so
// such a copy waits here as the bytes themselves, and a later copy to the
// same addresses replaces it for the price of a memcpy. Whatever reads or
// changes the planes otherwise writes what is waiting first.
void Vga::deferChain4(std::uint32_t a, const std::uint8_t* src, std::uint8_t fill, std::size_t count) {
  const auto end = static_cast<std::uint32_t>(a + count);
  // A range apart from the waiting one would leave stale bytes between
  // them in the shadow: the waiting one goes to the planes first.
  if (waitingEnd_ > waitingStart_ && (a > waitingEnd_ || end < waitingStart_)) flushChain4();
  if (src)
    std::memcpy(shadow_.data() + a, src, count);
  else
    std::memset(shadow_.data() + a, fill, count);
  if (waitingEnd_ > waitingStart_) {
    waitingStart_ = std::min(waitingStart_, a);
    waitingEnd_ = std::max(waitingEnd_, end);
  } else {
    waitingStart_ = a;
    waitingEnd_ = end;
  }
}

void Vga::flushChain4() const {
  if (waitingEnd_ <= waitingStart_) return;
  const std::uint32_t start = waitingStart_, end = waitingEnd_;
  waitingStart_ = waitingEnd_ = 0;
  writeChain4(start, shadow_.data() + start, 0, end - start);
}

std::uint8_t Vga::cpuRead(std::uint32_t address) {
  flushChain4();
  Decoded d = decodeWindow(gc_[6], address);
  if (!d.hit) return 0xFF;
  std::uint32_t a = d.offset;
  std::uint16_t offset;
  int plane;
  if (seq_[4] & 0x08) {
    plane = static_cast<int>(a & 3);
    offset = static_cast<std::uint16_t>(a & 0xFFFC);
  } else if (!(seq_[4] & 0x04)) {
    plane = static_cast<int>((gc_[4] & 2) | (a & 1));
    offset = static_cast<std::uint16_t>(a & 0xFFFE);
  } else {
    plane = gc_[4] & 3;
    offset = static_cast<std::uint16_t>(a & 0xFFFF);
  }
  for (int p = 0; p < 4; ++p) latch_[p] = planes_[p][offset];
  if (gc_[5] & 0x08) {  // read mode 1: colour compare
    std::uint8_t result = 0xFF;
    for (int p = 0; p < 4; ++p) {
      if (!(gc_[7] & (1 << p))) continue;
      std::uint8_t want = (gc_[2] & (1 << p)) ? 0xFF : 0x00;
      result &= static_cast<std::uint8_t>(~(latch_[p] ^ want));
    }
    return result;
  }
  return latch_[plane];
}

// -------------------------------------------------------------- scan-out ---

std::uint32_t Vga::dacRgb(int index) const {
  index &= dacMask_;
  auto c = [](std::uint8_t v) { return static_cast<std::uint32_t>((v << 2) | (v >> 4)); };
  return (c(dac_[index * 3]) << 16) | (c(dac_[index * 3 + 1]) << 8) | c(dac_[index * 3 + 2]);
}

namespace {
// Each byte of a plane spread out to one bit in each of eight bytes, the
// leftmost pixel (bit 7) in the lowest byte: four planes ORed at shifts 0-3
// give the eight 4-bit pixel values of a 16-colour byte column at once.
struct PlaneSpread {
  std::uint64_t bits[256];
  constexpr PlaneSpread() : bits() {
    for (int b = 0; b < 256; ++b)
      for (int j = 0; j < 8; ++j)
        if (b & (0x80 >> j)) bits[b] |= std::uint64_t{1} << (8 * j);
  }
};
constexpr PlaneSpread kPlaneSpread;

// Where scanned lines go: straight into a picture's rows (a repeated line
// is a copy of the row above), or one at a time through a line buffer to a
// ScanSink (a repeated line is the same buffer handed on again).
struct PictureLines {
  Picture& out;
  void begin(int width, int height) {
    out.width = width;
    out.height = height;
    // Every pixel of every line is written below, so the old ones can stay.
    out.pixels.resize(static_cast<std::size_t>(width) * height);
  }
  std::uint32_t* row(int y) { return &out.pixels[static_cast<std::size_t>(y) * out.width]; }
  void repeat(int y) { std::copy(row(y) - out.width, row(y), row(y)); }
  void done(int) {}
  void blank() { std::fill(out.pixels.begin(), out.pixels.end(), 0); }
};

struct SinkLines {
  explicit SinkLines(ScanSink& s) : sink(s) {}
  ScanSink& sink;
  int width = 0, height = 0;
  std::vector<std::uint32_t> buffer;
  void begin(int w, int h) {
    width = w;
    height = h;
    buffer.assign(static_cast<std::size_t>(w), 0);
    sink.begin(w, h);
  }
  std::uint32_t* row(int) { return buffer.data(); }
  void repeat(int) { sink.line(buffer.data()); }
  void done(int) { sink.line(buffer.data()); }
  void blank() {
    std::fill(buffer.begin(), buffer.end(), 0);
    for (int y = 0; y < height; ++y) sink.line(buffer.data());
  }
};

// Display memory as the scan-out reads it: address(c) once for address
// counter `c`, then byte(plane, address) for each plane. Either the planes
// themselves (the live Vga), or a ScanCopy's bytes, which hold only the
// counters the picture reads.
struct PlaneMemory {
  PlaneMemory(const std::array<std::array<std::uint8_t, 65536>, 4>& planes, int shift)
      : p{planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()}, shift(shift) {}
  const std::uint8_t* p[4];
  int shift;
  int address(int c) const { return static_cast<std::uint16_t>(c << shift); }
  std::uint8_t byte(int plane, int a) const { return p[plane][a]; }
  std::uint8_t font(int offset) const { return p[2][static_cast<std::uint16_t>(offset)]; }
};

// A copy's bytes either as the CPU window lays them out under double-word
// addressing (the four planes' bytes of a counter side by side), or plane
// after plane; the layout is known when the lines are scanned, so that an
// access is one add and a load.
template <bool kInterleaved>
struct CopiedMemory {
  const std::uint8_t* bytes;  // at the first counter
  const std::uint8_t* fontBytes;
  int first, planeStride;
  int address(int c) const { return kInterleaved ? (c - first) * 4 : c - first; }
  std::uint8_t byte(int plane, int a) const { return bytes[a + plane * (kInterleaved ? 1 : planeStride)]; }
  std::uint8_t font(int offset) const { return fontBytes[offset]; }
};

// 256 colours: four pixels a character clock, one from each plane.
template <typename Memory>
void scanLine256(const Memory& m, const ScanSetup& s, int rowStart, std::uint32_t* dst) {
  for (int x = 0; x + 3 < s.width; x += 4) {
    const int a = m.address(rowStart + (x >> 2));
    dst[x] = s.rgb[m.byte(0, a)];
    dst[x + 1] = s.rgb[m.byte(1, a)];
    dst[x + 2] = s.rgb[m.byte(2, a)];
    dst[x + 3] = s.rgb[m.byte(3, a)];
  }
}

// 16 colours: eight pixels a character clock, one bit from each plane.
template <typename Memory>
void scanLinePlanar(const Memory& m, const ScanSetup& s, int rowStart, std::uint32_t* dst) {
  for (int cx = 0; cx * 8 + 7 < s.width; ++cx) {
    const int a = m.address(rowStart + cx);
    std::uint64_t v = kPlaneSpread.bits[m.byte(0, a)] | (kPlaneSpread.bits[m.byte(1, a)] << 1) |
                      (kPlaneSpread.bits[m.byte(2, a)] << 2) | (kPlaneSpread.bits[m.byte(3, a)] << 3);
    std::uint32_t* px = dst + cx * 8;
    for (int bit = 0; bit < 8; ++bit) px[bit] = s.attributeLut[(v >> (8 * bit)) & 0x0F];
  }
}

// Text: character and attribute from planes 0 and 1, the glyph line from
// the character generator in plane 2 (32 bytes a glyph).
template <typename Memory>
void scanLineText(const Memory& m, const ScanSetup& s, int rowStart, int glyphLine, std::uint32_t* dst) {
  for (int cx = 0; cx < s.chars; ++cx) {
    const int a = m.address(rowStart + cx);
    std::uint8_t ch = m.byte(0, a);
    std::uint8_t attr = m.byte(1, a);
    std::uint8_t bits = m.font(ch * 32 + glyphLine);
    std::uint32_t fg = s.attributeLut[attr & 0x0F];
    std::uint32_t bg = s.attributeLut[s.blink ? (attr >> 4) & 7 : attr >> 4];
    // The ninth column copies the eighth for the line-drawing characters.
    const bool ninthOn = s.lineGraphics && ch >= 0xC0 && ch <= 0xDF && (bits & 1);
    if ((cx + 1) * s.charWidth <= s.width) {
      std::uint32_t* px = dst + cx * s.charWidth;
      for (int bit = 0; bit < 8; ++bit) px[bit] = (bits & (0x80 >> bit)) ? fg : bg;
      if (s.charWidth == 9) px[8] = ninthOn ? fg : bg;
      continue;
    }
    // The last cell, cut by the picture's edge.
    for (int bit = 0; bit < s.charWidth; ++bit) {
      bool on = bit < 8 ? ((bits >> (7 - bit)) & 1) != 0 : ninthOn;
      int x = cx * s.charWidth + bit;
      if (x < s.width) dst[x] = on ? fg : bg;
    }
  }
}

template <typename Lines, typename Memory>
void scanLines(Lines& target, const ScanSetup& s, const Memory& m) {
  target.begin(s.width, s.lines);
  if (s.blank) {
    target.blank();
    return;
  }
  // Graphics lines that show the same memory row as the line above are a
  // copy of it (double scan, several scan lines a row).
  int previousRow = -1;
  for (int y = 0; y < s.lines; ++y) {
    int row = s.graphics ? y / s.linesPerRow : y / s.textLines;
    if (s.graphics && row == previousRow) {
      target.repeat(y);
      continue;
    }
    previousRow = row;
    int rowStart = s.start + row * s.rowOffset;
    std::uint32_t* dst = target.row(y);
    if (s.graphics && s.eightBit)
      scanLine256(m, s, rowStart, dst);
    else if (s.graphics)
      scanLinePlanar(m, s, rowStart, dst);
    else
      scanLineText(m, s, rowStart, y % s.textLines, dst);
    target.done(y);
  }
}
}  // namespace

void Vga::scanOut(Picture& out) const {
  flushChain4();
  PictureLines lines{out};
  const ScanSetup s = scanSetup();
  scanLines(lines, s, PlaneMemory{planes_, s.addressShift});
}

void Vga::scanOut(ScanSink& sink) const {
  flushChain4();
  SinkLines lines{sink};
  const ScanSetup s = scanSetup();
  scanLines(lines, s, PlaneMemory{planes_, s.addressShift});
}

int ScanSetup::counterCount() const {
  if (blank || lines <= 0) return 0;
  const int perLine = graphics ? (eightBit ? width / 4 : width / 8) : chars;
  const int perRow = graphics ? linesPerRow : textLines;
  if (perLine <= 0 || perRow <= 0) return 0;
  const int rows = (lines + perRow - 1) / perRow;
  return (rows - 1) * rowOffset + perLine;
}

ScanSetup Vga::scanSetup() const {
  ScanSetup s;
  // A cleared palette address source bit, or the sequencer's screen-off bit,
  // blanks the whole picture.
  s.blank = !(acIndex_ & 0x20) || (seq_[1] & 0x20);
  s.graphics = (ac_[0x10] & 0x01) != 0;
  s.eightBit = (ac_[0x10] & 0x40) != 0;
  s.blink = (ac_[0x10] & 0x08) != 0;
  s.lineGraphics = (ac_[0x10] & 0x04) != 0;
  s.charWidth = (seq_[1] & 1) ? 8 : 9;
  s.chars = crtc_[1] + 1;
  s.lines = std::min((crtc_[0x12] | ((crtc_[7] & 0x02) << 7) | ((crtc_[7] & 0x40) << 3)) + 1, 1024);
  s.width = std::min(s.graphics ? s.chars * 8 / (s.eightBit ? 2 : 1) : s.chars * s.charWidth, 1024);

  s.start = (crtc_[0x0C] << 8) | crtc_[0x0D];
  s.rowOffset = crtc_[0x13] * 2;
  const bool doubleScan = (crtc_[9] & 0x80) != 0;
  s.textLines = (crtc_[9] & 0x1F) + 1;
  s.linesPerRow = s.textLines * (doubleScan ? 2 : 1);
  s.addressShift = (crtc_[0x14] & 0x40) ? 2 : !(crtc_[0x17] & 0x40) ? 1 : 0;

  for (int i = 0; i < 256; ++i) s.rgb[i] = dacRgb(i);
  // The attribute controller's path from a 4-bit value to a DAC entry.
  for (int v = 0; v < 16; ++v) {
    std::uint8_t pal = ac_[v & ac_[0x12] & 0x0F];
    int index = pal & 0x0F;
    index |= (ac_[0x10] & 0x80) ? (ac_[0x14] & 0x03) << 4 : (pal & 0x30);
    index |= (ac_[0x14] & 0x0C) << 4;
    s.attributeLut[v] = s.rgb[index];
  }
  return s;
}

void Vga::copyForScan(ScanCopy& copy) const {
  const ScanSetup s = scanSetup();
  copy.setup_ = s;
  const int first = s.firstCounter(), count = s.counterCount();
  copy.first_ = first;
  copy.font_.clear();
  if (!s.graphics && count > 0) {
    flushChain4();
    copy.font_.assign(planes_[2].begin(), planes_[2].begin() + 8192);
  }
  const int shift = s.addressShift;
  const std::uint32_t low = static_cast<std::uint32_t>(first) << shift;
  const std::uint32_t high = static_cast<std::uint32_t>(first + count) << shift;  // one past the last
  copy.memory_.resize(static_cast<std::size_t>(count) * 4);
  std::uint8_t* out = copy.memory_.data();
  if (count == 0) return;
  if (shift == 2) {
    // Double-word addressing, as chain-4 writes: counter c is the four
    // bytes 4c to 4c + 3 of the CPU's window, one from each plane at 4c.
    // Kept as those bytes, in that order.
    copy.counterStride_ = 4;
    copy.planeStride_ = 1;
    if (high <= 0x10000 && waitingStart_ <= low && high <= waitingEnd_) {
      // All of it still waits in the shadow: the bytes themselves.
      std::memcpy(out, shadow_.data() + low, high - low);
      return;
    }
    flushChain4();
    const std::uint8_t* p0 = planes_[0].data();
    const std::uint8_t* p1 = planes_[1].data();
    const std::uint8_t* p2 = planes_[2].data();
    const std::uint8_t* p3 = planes_[3].data();
    int k = 0;
#if defined(__SSE2__)
    if (high <= 0x10000) {
      // Sixteen bytes at a time: the low byte of each plane's dwords.
      const __m128i byte = _mm_set1_epi32(0xFF);
      for (; k + 4 <= count; k += 4) {
        const std::uint32_t off = low + static_cast<std::uint32_t>(k) * 4;
        auto plane = [off, byte](const std::uint8_t* p) {
          return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + off)), byte);
        };
        const __m128i v = _mm_or_si128(_mm_or_si128(plane(p0), _mm_slli_epi32(plane(p1), 8)),
                                       _mm_or_si128(_mm_slli_epi32(plane(p2), 16), _mm_slli_epi32(plane(p3), 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * 4), v);
      }
    }
#endif
    for (; k < count; ++k) {
      const std::uint16_t a = s.memAddress(first + k);
      out[k * 4] = p0[a];
      out[k * 4 + 1] = p1[a];
      out[k * 4 + 2] = p2[a];
      out[k * 4 + 3] = p3[a];
    }
    return;
  }
  // Word or byte addressing: each plane's bytes by counter, one plane after
  // the other.
  flushChain4();
  copy.counterStride_ = 1;
  copy.planeStride_ = count;
  for (int p = 0; p < 4; ++p) {
    std::uint8_t* to = out + static_cast<std::size_t>(p) * count;
    if (shift == 0 && high <= 0x10000) {
      std::memcpy(to, planes_[p].data() + low, static_cast<std::size_t>(count));
      continue;
    }
    for (int k = 0; k < count; ++k) to[k] = planes_[p][s.memAddress(first + k)];
  }
}

template <typename Lines>
void ScanCopy::scanInto(Lines& lines) const {
  if (counterStride_ == 4)
    scanLines(lines, setup_, CopiedMemory<true>{memory_.data(), font_.data(), first_, planeStride_});
  else
    scanLines(lines, setup_, CopiedMemory<false>{memory_.data(), font_.data(), first_, planeStride_});
}

void ScanCopy::scanOut(ScanSink& sink) const {
  SinkLines lines{sink};
  scanInto(lines);
}

void ScanCopy::scanOut(Picture& out) const {
  PictureLines lines{out};
  scanInto(lines);
}

}  // namespace machine
