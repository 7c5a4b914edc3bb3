#include "machine/gf1.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if !defined(SHOW386_GF1_AVX2)
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SHOW386_GF1_AVX2 1
#else
#define SHOW386_GF1_AVX2 0
#endif
#endif
#if SHOW386_GF1_AVX2
#include <immintrin.h>
#endif

#include "machine/machine.h"

namespace machine {

namespace {

// Register numbers as the register select port takes them. Reads of voice
// registers use the number + 0x80.
constexpr std::uint8_t kVoiceControl = 0x00, kFrequency = 0x01, kLoopStartHigh = 0x02, kLoopStartLow = 0x03,
                       kLoopEndHigh = 0x04, kLoopEndLow = 0x05, kRampRate = 0x06, kRampStart = 0x07, kRampEnd = 0x08,
                       kVolume = 0x09, kPositionHigh = 0x0A, kPositionLow = 0x0B, kPan = 0x0C, kVolumeControl = 0x0D,
                       kActiveVoices = 0x0E, kDramDmaControl = 0x41, kDramAddressLow = 0x43, kDramAddressHigh = 0x44,
                       kTimerControl = 0x45, kTimer1Count = 0x46, kTimer2Count = 0x47, kSamplingControl = 0x49,
                       kReset = 0x4C, kIrqSource = 0x8F;

constexpr std::uint8_t kStatusTimer1 = 0x04, kStatusTimer2 = 0x08;

// The chip's master clock divided by 1.619695497 us per voice slot.
constexpr std::int64_t kVoiceSlotRate = 617400;

// Address pairs: high word holds address bits 19..7 in its bits 12..0, low
// word address bits 6..0 in bits 15..9 and the 9-bit fraction below.
std::uint32_t setHigh(std::uint32_t a, std::uint16_t w) {
  return (a & 0xFFFFu) | (static_cast<std::uint32_t>(w & 0x1FFF) << 16);
}
std::uint32_t setLow(std::uint32_t a, std::uint16_t w) { return (a & ~0xFFFFu) | w; }

// The IRQ latch's line codes 1..7.
constexpr int kLatchLines[8] = {0, 2, 5, 3, 7, 11, 12, 15};

// Ramps step every 1, 8, 64 or 512 output samples (rate bits 7-6).
constexpr std::uint16_t kRampInterval[4] = {1, 8, 64, 512};

// A voice's sample between the bytes at `at` and `next`, 8 bits with the
// position's 9 fraction bits below them.
inline std::int32_t sampleBetween(const std::uint8_t* dram, std::uint32_t at, std::uint32_t next, std::uint32_t frac) {
  std::int32_t b0 = static_cast<std::int8_t>(dram[at]);
  std::int32_t b1 = static_cast<std::int8_t>(dram[next]);
  return b0 * 512 + (b1 - b0) * static_cast<std::int32_t>(frac);
}

#if SHOW386_GF1_AVX2
// The inside of a span (the next sample byte always the one after, a fixed
// gain) eight frames at a time, exactly as the scalar loop computes it.
// Eight frames at a step of at most two bytes lie within 16 bytes of the
// first one, so one 16-byte load and a byte shuffle fetch every pair.
// The 64-bit product (s * gain) >> 40 is taken apart: gain = G << e with
// G = (256 + m) * pan below 2^24 and G = Gh * 4096 + Gl, so that
// s * Gh and s * Gl fit 32 bits and
//   (s * gain) >> 40 = (s * Gh + ((s * Gl) >> 12)) >> (28 - e),
// the dropped low 12 bits never reaching a multiple of 2^(40 - e).
// Returns the frames done (a multiple of eight) and moves `position` on.
constexpr std::uint32_t kWidestShuffledStep = 1024;

__attribute__((target("avx2"))) std::int64_t mixInsideAvx2(const std::uint8_t* dram, std::uint32_t& position,
                                                           std::uint32_t step, std::int64_t count, std::int32_t* out,
                                                           std::int32_t gainLeft, std::int32_t gainRight, int shift) {
  // Lane i sits i steps past the first frame's byte (its fraction included).
  const __m256i lanes =
      _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(static_cast<int>(step)));
  const __m256i fracMask = _mm256_set1_epi32(0x1FF);
  // Shuffle control a lane: byte rel to byte 0, rel + 1 to byte 1, zeros above.
  const __m256i pairControl = _mm256_set1_epi32(static_cast<int>(0x80800100u));
  const __m256i highL = _mm256_set1_epi32(gainLeft >> 12), lowL = _mm256_set1_epi32(gainLeft & 0xFFF);
  const __m256i highR = _mm256_set1_epi32(gainRight >> 12), lowR = _mm256_set1_epi32(gainRight & 0xFFF);
  const __m128i down = _mm_cvtsi32_si128(shift);
  std::int64_t j = 0;
  for (; j + 8 <= count; j += 8) {
    __m256i pos = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(position & 0x1FF)), lanes);
    __m256i rel = _mm256_srli_epi32(pos, 9);
    __m256i frac = _mm256_and_si256(pos, fracMask);
    __m256i bytes =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dram + (position >> 9))));
    __m256i control = _mm256_add_epi32(_mm256_or_si256(rel, _mm256_slli_epi32(rel, 8)), pairControl);
    __m256i w = _mm256_shuffle_epi8(bytes, control);
    __m256i b0 = _mm256_srai_epi32(_mm256_slli_epi32(w, 24), 24);
    __m256i b1 = _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 24);
    __m256i s = _mm256_add_epi32(_mm256_slli_epi32(b0, 9), _mm256_mullo_epi32(_mm256_sub_epi32(b1, b0), frac));
    __m256i l = _mm256_sra_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(s, highL), _mm256_srai_epi32(_mm256_mullo_epi32(s, lowL), 12)), down);
    __m256i r = _mm256_sra_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(s, highR), _mm256_srai_epi32(_mm256_mullo_epi32(s, lowR), 12)), down);
    __m256i lo = _mm256_unpacklo_epi32(l, r);  // L0 R0 L1 R1 | L4 R4 L5 R5
    __m256i hi = _mm256_unpackhi_epi32(l, r);  // L2 R2 L3 R3 | L6 R6 L7 R7
    __m256i* o = reinterpret_cast<__m256i*>(out + 2 * j);
    _mm256_storeu_si256(o, _mm256_add_epi32(_mm256_loadu_si256(o), _mm256_permute2x128_si256(lo, hi, 0x20)));
    _mm256_storeu_si256(o + 1, _mm256_add_epi32(_mm256_loadu_si256(o + 1), _mm256_permute2x128_si256(lo, hi, 0x31)));
    position += 8 * step;
  }
  return j;
}

// Asked during static initialisation, so the CPU's features are read first.
const bool kHaveAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

}  // namespace

Gf1::Gf1(Machine& m, std::uint16_t base, int irqLine) : m_(m), base_(base), irq_(irqLine), dram_(kDramSize + 16, 0) {
  // 12-bit logarithmic volume: 4-bit exponent e, 8-bit mantissa m,
  // amplitude (256 + m) * 2^e / 2^24; kept here with 1.0 = 2^24.
  for (int v = 0; v < 4096; ++v) {
    int e = v >> 8, mant = v & 0xFF;
    amplitude_[v] = (256 + mant) << e;
  }
  amplitude_[0] = 0;  // the very bottom of the scale is silence
  // Constant-power pan: position 7 is the centre (-3 dB each side), 0 and
  // 14..15 are hard left and right.
  for (int p = 0; p < 16; ++p) {
    double theta = std::min(p, 14) * (3.14159265358979323846 / 28.0);
    panLeft_[p] = static_cast<std::int32_t>(std::lround(std::cos(theta) * 32768.0));
    panRight_[p] = static_cast<std::int32_t>(std::lround(std::sin(theta) * 32768.0));
  }
  setActiveVoices(activeRegister_);
}

// ------------------------------------------------------------------ output ---

void Gf1::catchUp() {
  Time elapsed = m_.now() - segmentStart_;
  if (elapsed < 0) return;
  // Frame k of the segment sounds at segmentStart_ + k * N / 617,400 s; all
  // frames up to and including now are due.
  // elapsed * 617,400 / (N * 10^12) in 64 bits: the same ratio as
  // 3,087 / (N * 5 * 10^9); whole periods of that give 3,087 frames each,
  // and the rest times 3,087 stays far below 2^63.
  constexpr std::int64_t kFramesPerPeriod = kVoiceSlotRate / 200;
  const std::int64_t period = static_cast<std::int64_t>(activeVoices_) * (kPicosPerSecond / 200);
  std::int64_t due = (elapsed / period) * kFramesPerPeriod + (elapsed % period) * kFramesPerPeriod / period + 1;
  std::int64_t frames = due - segmentFrames_;
  if (frames > 0) synthesise(frames);
}

void Gf1::setListened(bool listened) {
  catchUp();
  listened_ = listened;
}

void Gf1::synthesise(std::int64_t frames) {
  // In reset the synthesiser stands still and the DACs are quiet.
  const bool running = (reset_ & 0x01) != 0;
  if (!listened_) {
    // Nobody takes the output: the voices move on as they would, unmixed.
    if (running)
      for (int i = 0; i < activeVoices_; ++i) runVoice(voices_[i], nullptr, frames);
    segmentFrames_ += frames;
    framesTotal_ += static_cast<std::uint64_t>(frames);
    return;
  }
  const std::int64_t kChunk = 1024;
  while (frames > 0) {
    std::int64_t n = std::min(frames, kChunk);
    mix_.assign(static_cast<std::size_t>(n) * 2, 0);
    if (running)
      for (int i = 0; i < activeVoices_; ++i) runVoice(voices_[i], mix_.data(), n);
    bool audible = running && (reset_ & 0x02) != 0 && (mixControl_ & 0x02) == 0;
    std::size_t at = audio_.size();
    const std::size_t count = static_cast<std::size_t>(n) * 2;
    audio_.resize(at + count);
    if (audible) {
      // Two full voices on one side reach full scale, four at the centre
      // come close; louder sums are clamped. The song's four channels at
      // its master volume stay clear of the clamp.
      std::int16_t* out = audio_.data() + at;
      const std::int32_t* sum = mix_.data();
      std::size_t i = 0;
#if defined(__SSE2__)
      // Halve and saturate eight samples at a time (the pack is the clamp).
      for (; i + 8 <= count; i += 8) {
        __m128i a = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i)), 1);
        __m128i b = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i + 4)), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
      }
#endif
      for (; i < count; ++i) out[i] = static_cast<std::int16_t>(std::clamp(sum[i] >> 1, -32768, 32767));
    }
    segmentFrames_ += n;
    framesTotal_ += static_cast<std::uint64_t>(n);
    frames -= n;
  }
  // Output nobody takes piles up to twice what is kept, then the oldest goes
  // in one move: a move per kKeptSeconds of output, not one per second.
  const std::size_t keep = static_cast<std::size_t>(kKeptSeconds) * kOutputRate * 2;
  if (audio_.size() > 2 * keep)
    audio_.erase(audio_.begin(), audio_.begin() + static_cast<std::ptrdiff_t>(audio_.size() - keep));
}

void Gf1::takeAudio(std::vector<std::int16_t>& out) {
  const std::size_t keep = static_cast<std::size_t>(kKeptSeconds) * kOutputRate * 2;
  const std::size_t from = audio_.size() > keep ? audio_.size() - keep : 0;
  out.insert(out.end(), audio_.begin() + static_cast<std::ptrdiff_t>(from), audio_.end());
  audio_.clear();
}

// A voice over `frames` output frames: between two steps of its ramp (or
// without one) its gain stands still, so it plays in spans of one gain.
void Gf1::runVoice(Voice& v, std::int32_t* mix, std::int64_t frames) {
  // A stopped voice with no ramp going has nothing to do.
  for (std::int64_t k = 0; k < frames && ((v.control & 0x03) == 0 || (v.volumeControl & 0x03) == 0);) {
    const bool ramping = (v.volumeControl & 0x03) == 0;
    std::int64_t span = frames - k;
    if (ramping) {
      // The ramp counts each output frame after its sample and steps on
      // the frame that reaches its interval.
      const std::int64_t interval = kRampInterval[v.rampRate >> 6];
      span = std::min(span, std::max<std::int64_t>(1, interval - v.rampCounter));
    }
    if ((v.control & 0x03) == 0) playVoice(v, mix ? mix + 2 * k : nullptr, span);
    k += span;
    if (!ramping) continue;
    v.rampCounter = static_cast<std::uint16_t>(v.rampCounter + span);
    if (v.rampCounter < kRampInterval[v.rampRate >> 6]) continue;
    v.rampCounter = 0;
    int vol = v.volume >> 4;
    const int inc = v.rampRate & 0x3F;
    if (v.volumeControl & 0x40) {
      const int floor = v.rampStart << 4;
      vol -= inc;
      if (vol <= floor) {
        vol = floor;
        v.volumeControl |= 0x01;
      }
    } else {
      const int ceiling = v.rampEnd << 4;
      vol += inc;
      if (vol >= ceiling) {
        vol = ceiling;
        v.volumeControl |= 0x01;
      }
    }
    v.volume = static_cast<std::uint16_t>(vol << 4);
  }
}

// A playing voice at its present gain for up to `frames` frames, added to
// `mix` (left, right, ...) or, with no mix, only moved on. Each frame takes
// the sample at the position, then the position moves a step; past the loop
// end it wraps into the loop, or a one-shot voice stops there.
void Gf1::playVoice(Voice& v, std::int32_t* mix, std::int64_t frames) {
  const std::uint32_t step = v.fc >> 1;  // FC / 1024 samples = FC / 2 in 1/512ths
  const bool looped = (v.control & 0x08) != 0;
  const int level = v.volume >> 4;
  const std::int64_t gainL = std::int64_t{amplitude_[level]} * panLeft_[v.pan & 15];   // 24 + 15 bits
  const std::int64_t gainR = std::int64_t{amplitude_[level]} * panRight_[v.pan & 15];  // >> 40: 16-bit scale
  std::int64_t k = 0;
  while (k < frames && (v.control & 0x03) == 0) {
    // Frames until the position reaches the loop end (at least the one
    // being played, whatever the position): only the last can cross it.
    std::int64_t span = frames - k;
    if (v.position < v.loopEnd && step > 0)
      span = std::min<std::int64_t>(span, (v.loopEnd - v.position + step - 1) / step);
    else if (v.position >= v.loopEnd)
      span = 1;
    std::uint32_t position = v.position;
    if (!mix) {
      position += static_cast<std::uint32_t>(span) * step;
    } else {
      const std::uint32_t endAddress = v.loopEnd >> 9;
      const std::uint32_t wrapAddress = v.loopStart >> 9;
      const std::uint8_t* dram = dram_.data();
      std::int32_t* out = mix + 2 * k;
      std::int64_t j = 0;
#if SHOW386_GF1_AVX2
      // Away from the loop end the next sample byte is simply the one after.
      if (kHaveAvx2 && step > 0 && step <= kWidestShuffledStep && endAddress >= 2 &&
          position < ((endAddress - 1) << 9)) {
        const std::int64_t inside =
            std::min<std::int64_t>(span, (((endAddress - 1) << 9) - position + step - 1) / step);
        if (inside >= 8) {
          const std::int32_t base = amplitude_[level] >> (level >> 8);
          j = mixInsideAvx2(dram, position, step, inside, out, static_cast<std::int32_t>(base * panLeft_[v.pan & 15]),
                            static_cast<std::int32_t>(base * panRight_[v.pan & 15]), 28 - (level >> 8));
        }
      }
#endif
      for (; j < span; ++j) {
        const std::uint32_t at = (position >> 9) & (kDramSize - 1);
        std::uint32_t next = at + 1;
        if (next >= endAddress) next = looped ? wrapAddress : at;
        const std::int64_t s = sampleBetween(dram, at, next & (kDramSize - 1), position & 0x1FF);
        out[2 * j] += static_cast<std::int32_t>((s * gainL) >> 40);
        out[2 * j + 1] += static_cast<std::int32_t>((s * gainR) >> 40);
        position += step;
      }
    }
    v.position = position;
    k += span;
    if (v.position >= v.loopEnd) {
      if (looped) {
        const std::uint32_t length = v.loopEnd - v.loopStart;
        v.position =
            length == 0 || v.loopEnd < v.loopStart ? v.loopStart : v.loopStart + (v.position - v.loopEnd) % length;
      } else {
        v.position = v.loopEnd;
        v.control |= 0x01;  // the voice reports itself stopped
      }
    }
  }
}

// ------------------------------------------------------------------- ports ---

std::uint8_t Gf1::in8(std::uint16_t port) {
  catchUp();
  std::uint16_t offset = static_cast<std::uint16_t>(port - base_);
  switch (offset) {
    case 0x006:
      return irqStatus_;
    case 0x008: {
      // The timer status: bit 7 either timer, bit 6 timer 1, bit 5 timer 2.
      std::uint8_t s = 0;
      if (irqStatus_ & kStatusTimer1) s |= 0xC0;
      if (irqStatus_ & kStatusTimer2) s |= 0xA0;
      return s;
    }
    case 0x102:
      return voiceSelect_;
    case 0x103:
      return registerSelect_;
    case 0x104:
      return static_cast<std::uint8_t>(readRegister(registerSelect_));
    case 0x105: {
      std::uint16_t w = readRegister(registerSelect_);
      // Byte-wide registers answer on the data high port with their value.
      bool wide = (registerSelect_ >= 0x81 && registerSelect_ <= 0x85) || registerSelect_ == 0x89 ||
                  registerSelect_ == 0x8A || registerSelect_ == 0x8B || registerSelect_ == 0x43;
      return static_cast<std::uint8_t>(wide ? w >> 8 : w);
    }
    case 0x107:
      return dram_[dramAddress_ & (kDramSize - 1)];
    default:
      return 0xFF;
  }
}

std::uint16_t Gf1::in16(std::uint16_t port) {
  if (static_cast<std::uint16_t>(port - base_) == 0x104) {
    catchUp();
    return readRegister(registerSelect_);
  }
  return PortDevice::in16(port);
}

void Gf1::out8(std::uint16_t port, std::uint8_t value) {
  catchUp();
  std::uint16_t offset = static_cast<std::uint16_t>(port - base_);
  switch (offset) {
    case 0x000:
      mixControl_ = value;
      break;
    case 0x008:
      adlibIndex_ = value;
      break;
    case 0x009:
      if (adlibIndex_ == 0x04) {
        if (value & 0x80) irqStatus_ &= static_cast<std::uint8_t>(~(kStatusTimer1 | kStatusTimer2));
        if (value & 0x01)
          startTimer(0);
        else
          stopTimer(0);
        if (value & 0x02)
          startTimer(1);
        else
          stopTimer(1);
      }
      break;
    case 0x00B:
      // With the register control at 0 the mix control's bit 6 routes the
      // write to the interrupt latch, else to the DMA latch.
      if (registerControl_ == 0) {
        if (mixControl_ & 0x40)
          irqLatch_ = value;
        else
          dmaLatch_ = value;
      }
      break;
    case 0x00F:
      registerControl_ = value;
      break;
    case 0x102:
      voiceSelect_ = value;
      break;
    case 0x103:
      registerSelect_ = value;
      break;
    case 0x104:
      dataLow_ = value;
      break;
    case 0x105:
      writeRegister(registerSelect_, static_cast<std::uint16_t>(dataLow_ | (value << 8)));
      break;
    case 0x107:
      dram_[dramAddress_ & (kDramSize - 1)] = value;
      break;
    default:
      break;
  }
}

void Gf1::out16(std::uint16_t port, std::uint16_t value) {
  if (static_cast<std::uint16_t>(port - base_) == 0x104) {
    catchUp();
    dataLow_ = static_cast<std::uint8_t>(value);
    writeRegister(registerSelect_, value);
    return;
  }
  PortDevice::out16(port, value);
}

// --------------------------------------------------------------- registers ---

void Gf1::writeRegister(std::uint8_t reg, std::uint16_t word) {
  std::uint8_t high = static_cast<std::uint8_t>(word >> 8);
  Voice& v = voices_[voiceSelect_ & 31];
  switch (reg) {
    case kVoiceControl:
      v.control = high;
      break;
    case kFrequency:
      v.fc = word;
      break;
    case kLoopStartHigh:
      v.loopStart = setHigh(v.loopStart, word);
      break;
    case kLoopStartLow:
      v.loopStart = setLow(v.loopStart, word);
      break;
    case kLoopEndHigh:
      v.loopEnd = setHigh(v.loopEnd, word);
      break;
    case kLoopEndLow:
      v.loopEnd = setLow(v.loopEnd, word);
      break;
    case kRampRate:
      v.rampRate = high;
      break;
    case kRampStart:
      v.rampStart = high;
      break;
    case kRampEnd:
      v.rampEnd = high;
      break;
    case kVolume:
      v.volume = word;
      break;
    case kPositionHigh:
      v.position = setHigh(v.position, word);
      break;
    case kPositionLow:
      v.position = setLow(v.position, word);
      break;
    case kPan:
      v.pan = high & 0x0F;
      break;
    case kVolumeControl:
      v.volumeControl = high;
      v.rampCounter = 0;
      break;
    case kActiveVoices:
      setActiveVoices(high);
      break;
    case kDramDmaControl:
      dramDmaControl_ = high;
      break;
    case kDramAddressLow:
      dramAddress_ = (dramAddress_ & 0xFF0000u) | word;
      break;
    case kDramAddressHigh:
      dramAddress_ = (dramAddress_ & 0xFFFFu) | (static_cast<std::uint32_t>(high) << 16);
      break;
    case kTimerControl:
      timerControl_ = high;
      // Clearing a timer's enable acknowledges its interrupt.
      if (!(high & 0x04)) irqStatus_ &= static_cast<std::uint8_t>(~kStatusTimer1);
      if (!(high & 0x08)) irqStatus_ &= static_cast<std::uint8_t>(~kStatusTimer2);
      break;
    case kTimer1Count:
      timers_[0].count = high;
      break;
    case kTimer2Count:
      timers_[1].count = high;
      break;
    case kSamplingControl:
      samplingControl_ = high;
      break;
    case kReset:
      writeReset(high);
      break;
    default:
      break;
  }
}

std::uint16_t Gf1::readRegister(std::uint8_t reg) {
  const Voice& v = voices_[voiceSelect_ & 31];
  switch (reg) {
    case 0x80:
      return v.control;
    case 0x81:
      return v.fc;
    case 0x82:
      return static_cast<std::uint16_t>(v.loopStart >> 16);
    case 0x83:
      return static_cast<std::uint16_t>(v.loopStart);
    case 0x84:
      return static_cast<std::uint16_t>(v.loopEnd >> 16);
    case 0x85:
      return static_cast<std::uint16_t>(v.loopEnd);
    case 0x86:
      return v.rampRate;
    case 0x87:
      return v.rampStart;
    case 0x88:
      return v.rampEnd;
    case 0x89:
      return v.volume;
    case 0x8A:
      return static_cast<std::uint16_t>((v.position >> 16) & 0x1FFF);
    case 0x8B:
      return static_cast<std::uint16_t>(v.position);
    case 0x8C:
      return v.pan;
    case 0x8D:
      return v.volumeControl;
    case 0x8E:
      return activeRegister_;
    case kIrqSource:
      // No voice has an interrupt pending: both "none" bits set.
      return 0xE0 | (voiceSelect_ & 31);
    case kDramDmaControl:
      return dramDmaControl_;
    case kDramAddressLow:
      return static_cast<std::uint16_t>(dramAddress_);
    case kDramAddressHigh:
      return static_cast<std::uint8_t>(dramAddress_ >> 16);
    case kTimerControl:
      return timerControl_;
    case kSamplingControl:
      return samplingControl_;
    case kReset:
      return reset_;
    default:
      return 0xFF;
  }
}

void Gf1::writeReset(std::uint8_t value) {
  m_.trace().emit(m_.now(), "card-reset", {{"value", static_cast<std::int64_t>(value)}});
  bool wasRunning = reset_ & 0x01;
  reset_ = value;
  if (!(value & 0x01)) {
    // Held in reset: the timers stop and forget their interrupts.
    stopTimer(0);
    stopTimer(1);
    timerControl_ = 0;
    irqStatus_ = 0;
  } else if (!wasRunning) {
    for (Voice& v : voices_) v.rampCounter = 0;
  }
}

void Gf1::setActiveVoices(std::uint8_t value) {
  activeRegister_ = value;
  int n = std::clamp(1 + (value & 31), 14, 32);
  if (n == activeVoices_ && segmentFrames_ > 0) return;
  // A new rate starts a new segment at the next frame the old rate was due to
  // produce, so no output instant is produced twice.
  if (segmentFrames_ > 0) {
    __int128 t = static_cast<__int128>(segmentFrames_) * activeVoices_ * kPicosPerSecond;
    segmentStart_ += static_cast<Time>((t + kVoiceSlotRate - 1) / kVoiceSlotRate);
  }
  segmentFrames_ = 0;
  activeVoices_ = n;
}

// ------------------------------------------------------------------ timers ---

Time Gf1::timerPeriod(int which) const {
  std::int64_t units = 256 - timers_[which].count;
  return which == 0 ? units * picosFromMicros(80) : units * picosFromMicros(320);
}

void Gf1::startTimer(int which) {
  Timer& t = timers_[which];
  if (t.running) return;
  t.running = true;
  t.due = m_.now() + timerPeriod(which);
  t.event = m_.events().schedule(t.due, [this, which] { timerExpired(which); });
  t.scheduled = true;
}

void Gf1::stopTimer(int which) {
  Timer& t = timers_[which];
  if (t.scheduled) m_.events().cancel(t.event);
  t.scheduled = false;
  t.running = false;
}

void Gf1::timerExpired(int which) {
  Timer& t = timers_[which];
  t.scheduled = false;
  if (!t.running) return;
  std::uint8_t enable = which == 0 ? 0x04 : 0x08;
  std::uint8_t status = which == 0 ? kStatusTimer1 : kStatusTimer2;
  if ((timerControl_ & enable) && !(irqStatus_ & status)) {
    irqStatus_ |= status;
    // The line stays asserted until the interrupt is acknowledged, so only
    // an idle line gives the controller a new edge. The latches drive the
    // bus only while the mix control enables them (bit 3).
    int line = latchedLine();
    if (line >= 0 && (mixControl_ & 0x08)) m_.pic().raise(line);
  }
  // The count register reloads at every overflow: a new count takes effect
  // from the next period on. Periods follow each other from the instant of
  // the overflow, however late the event was served.
  t.due += timerPeriod(which);
  t.event = m_.events().schedule(t.due, [this, which] { timerExpired(which); });
  t.scheduled = true;
}

int Gf1::latchedLine() const {
  int line = kLatchLines[irqLatch_ & 7];
  if (line == 0 || line != irq_) return -1;
  return line == 2 ? 9 : line;
}

}  // namespace machine
