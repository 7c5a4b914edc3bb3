// The GF1 synthesiser through its ports: playback, pitch, volume and ramps,
// timers and their interrupt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "machine/machine.h"

using machine::Machine;

namespace {

// A card at the default jumpers, 0x240 and line 5, running with its DACs on
// and its output enabled.
struct Card {
  Machine m;
  machine::Gf1& g = *m.gf1();
  std::vector<std::int16_t> audio;  // everything taken so far

  Card() {
    reg8(0x4C, 0x03);
    m.out8(0x240, 0x09);
  }
  void voice(std::uint8_t v) { m.out8(0x342, v); }
  void reg8(std::uint8_t r, std::uint8_t v) {
    m.out8(0x343, r);
    m.out8(0x345, v);
  }
  void reg16(std::uint8_t r, std::uint16_t v) {
    m.out8(0x343, r);
    m.out16(0x344, v);
  }
  std::uint16_t read16(std::uint8_t r) {
    m.out8(0x343, r);
    return m.in16(0x344);
  }
  // Card address as the voice register pair that starts at `high`.
  void address(std::uint8_t high, std::uint32_t a) {
    reg16(high, static_cast<std::uint16_t>(a >> 7));
    reg16(static_cast<std::uint8_t>(high + 1), static_cast<std::uint16_t>((a & 0x7F) << 9));
  }
  void poke(std::uint32_t a, const std::vector<std::int8_t>& bytes) {
    for (std::int8_t b : bytes) {
      reg8(0x44, static_cast<std::uint8_t>(a >> 16));
      reg16(0x43, static_cast<std::uint16_t>(a));
      m.out8(0x347, static_cast<std::uint8_t>(b));
      ++a;
    }
  }
  // Voice v on [start, end) looping back to `loop`, loud, panned hard left.
  void setUp(std::uint8_t v, std::uint32_t start, std::uint32_t loop, std::uint32_t end, std::uint16_t fc) {
    voice(v);
    address(0x0A, start);
    address(0x02, loop);
    address(0x04, end);
    reg16(0x01, fc);
    reg16(0x09, 0xFFF0);
    reg8(0x0C, 0);
  }
  // Lets `frames` more output frames fall due and collects them.
  void runFrames(std::uint64_t frames) {
    std::uint64_t target = g.framesProduced() + frames;
    // A frame every 22.675 us: jump most of the way, then close in.
    if (frames > 2) {
      m.spend(machine::picosFromMicros(22) * static_cast<machine::Time>(frames - 2));
      g.catchUp();
    }
    while (g.framesProduced() < target) {
      m.spend(machine::picosFromMicros(1));
      g.catchUp();
    }
    g.takeAudio(audio);
  }
  std::vector<int> left() const {
    std::vector<int> l;
    for (std::size_t i = 0; i < audio.size(); i += 2) l.push_back(audio[i]);
    return l;
  }
};

// A byte at full volume, hard left, after the mix's headroom.
int fullScale(int byte) { return static_cast<int>(std::lround(byte * 256.0 * (511.0 / 512.0) / 2.0)); }

}  // namespace

TEST(Gf1, LoopedSampleAtFc1024PlaysItsBytesBackInOrder) {
  Card c;
  const std::vector<std::int8_t> bytes = {10, -20, 30, -40, 50, 60, -70, 80};
  c.poke(0x1000, {99, 99});  // before the loop: never heard
  c.poke(0x1002, bytes);
  c.poke(0x100A, {-99, -99});  // beyond the loop end: never heard
  c.setUp(0, 0x1002, 0x1002, 0x100A, 1024);
  c.runFrames(4);
  c.audio.clear();
  c.reg8(0x00, 0x08);
  c.runFrames(40);
  std::vector<int> l = c.left();
  std::size_t first = 0;
  while (first < l.size() && l[first] == 0) ++first;
  ASSERT_LT(first + 24, l.size());
  for (std::size_t k = 0; k < 24; ++k) {
    EXPECT_NEAR(l[first + k], fullScale(bytes[k % 8]), 1) << "frame " << k;
  }
  for (std::size_t i = 1; i < c.audio.size(); i += 2) EXPECT_EQ(c.audio[i], 0) << "hard left leaks right";
}

TEST(Gf1, OneShotVoiceStopsAtItsEndAndReportsItsPosition) {
  Card c;
  c.poke(0x2000, {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40});
  c.setUp(3, 0x2000, 0x2000, 0x2008, 1024);
  c.reg8(0x00, 0x00);
  c.runFrames(40);
  std::vector<int> l = c.left();
  int sounding = 0;
  for (int s : l) sounding += s != 0;
  EXPECT_EQ(sounding, 8);
  EXPECT_FALSE(c.g.voiceRunning(3));
  // The position stands at the end: high part 0x2008 >> 7, low part bits 6..0 << 9.
  c.voice(3);
  EXPECT_EQ(c.read16(0x8A), 0x2008 >> 7);
  EXPECT_EQ(c.read16(0x8B), (0x2008 & 0x7F) << 9);
}

TEST(Gf1, ToneHasThePitchItsFrequencyControlGives) {
  // One 32-byte period of a square wave, looped; FC/1024 bytes per output
  // frame: FC 1000 gives 44100 * 1000/1024 / 32 Hz (with the FC's bit 0
  // dropped: 500/512).
  Card c;
  std::vector<std::int8_t> period(32);
  for (int i = 0; i < 32; ++i) period[i] = i < 16 ? 100 : -100;
  c.poke(0x4000, period);
  c.setUp(1, 0x4000, 0x4000, 0x4020, 1000);
  c.reg8(0x00, 0x08);
  c.runFrames(44100);
  std::vector<int> l = c.left();
  int rising = 0;
  for (std::size_t i = 1; i < l.size(); ++i) rising += l[i - 1] < 0 && l[i] >= 0;
  double expected = 44100.0 * 500.0 / 512.0 / 32.0;  // 1345.8 Hz
  EXPECT_NEAR(rising, expected, 1.0);
}

TEST(Gf1, RampTakesTheStepsItsRateGives) {
  // From the floor 0x0E0 to 0xFF0 is 3856 volume steps.
  struct Case {
    std::uint8_t rate;
    std::uint64_t frames;
  };
  for (Case k : {Case{0x3F, 62}, Case{0x7F, 62 * 8}, Case{0x01, 3856}, Case{0xC8, 482 * 512}}) {
    SCOPED_TRACE(k.rate);
    Card c;
    c.voice(2);
    c.reg16(0x09, 0x0E00);
    c.reg8(0x06, k.rate);
    c.reg16(0x07, 0x0E00);
    c.reg16(0x08, 0xFF00);
    c.reg8(0x0D, 0x00);
    c.runFrames(k.frames - 1);
    EXPECT_TRUE(c.g.rampRunning(2));
    EXPECT_LT(c.g.voiceVolume(2), 0xFF00);
    c.runFrames(1);
    EXPECT_FALSE(c.g.rampRunning(2));
    EXPECT_EQ(c.g.voiceVolume(2), 0xFF00);
  }
}

TEST(Gf1, RampDownStopsAtItsStart) {
  Card c;
  c.voice(0);
  c.reg16(0x09, 0xF000);
  c.reg8(0x06, 0x3F);
  c.reg16(0x07, 0xEF00);
  c.reg16(0x08, 0xF000);
  c.reg8(0x0D, 0x40);
  c.runFrames(1);
  EXPECT_FALSE(c.g.rampRunning(0));
  EXPECT_EQ(c.g.voiceVolume(0), 0xEF00);
}

TEST(Gf1, VolumeCurveIsMonotonicAndDoublesPerExponent) {
  Card c;
  c.poke(0x8000, {100, 100});
  c.setUp(0, 0x8000, 0x8000, 0x8002, 1024);
  c.reg8(0x00, 0x08);
  std::vector<int> level(256);
  for (int v = 0; v < 4096; v += 16) {
    c.voice(0);
    c.reg16(0x09, static_cast<std::uint16_t>(v << 4));
    c.audio.clear();
    c.runFrames(2);
    level[v >> 4] = c.left().back();
  }
  for (int i = 1; i < 256; ++i) EXPECT_GE(level[i], level[i - 1]) << "volume " << (i << 4);
  EXPECT_EQ(level[0], 0);
  // Each exponent step doubles the amplitude: a logarithmic scale of about
  // 6 dB per 256 steps.
  for (int e = 10; e < 15; ++e) {
    EXPECT_NEAR(static_cast<double>(level[(e + 1) << 4]) / level[e << 4], 2.0, 0.02) << "exponent " << e;
  }
  // 0xFF0: (256 + 240) / 512 of full scale.
  EXPECT_NEAR(level[255], 100 * 128 * 496 / 512, 1);
}

TEST(Gf1, CardInResetOrWithOutputDisabledIsSilent) {
  Card c;
  c.poke(0x100, {100, 100});
  c.setUp(0, 0x100, 0x100, 0x102, 1024);
  c.reg8(0x00, 0x08);
  c.runFrames(10);
  EXPECT_NE(c.left().back(), 0);
  c.m.out8(0x240, 0x0B);  // line out off
  c.audio.clear();
  c.runFrames(10);
  for (int s : c.left()) EXPECT_EQ(s, 0);
  c.m.out8(0x240, 0x09);
  c.reg8(0x4C, 0x00);
  c.audio.clear();
  c.runFrames(10);
  for (int s : c.left()) EXPECT_EQ(s, 0);
}

TEST(Gf1, OutputRunsAt617400OverTheActiveVoices) {
  for (auto [reg, rate] : {std::pair{0xCD, 44100}, std::pair{0x1F, 19293}, std::pair{0x00, 44100}}) {
    Card c;
    c.reg8(0x0E, static_cast<std::uint8_t>(reg));
    std::uint64_t before = c.g.framesProduced();
    c.m.spend(machine::kPicosPerSecond);
    c.g.catchUp();
    EXPECT_NEAR(static_cast<double>(c.g.framesProduced() - before), rate, 1.0) << std::hex << reg;
  }
}

TEST(Gf1, Timer2AtCount62InterruptsEvery19_84ms) {
  Card c;
  std::vector<machine::Time> at;
  c.m.setInterruptSink([&](int line) {
    EXPECT_EQ(line, 5);
    at.push_back(c.m.now());
    c.reg8(0x45, 0x00);  // acknowledge, as a handler does
    c.reg8(0x45, 0x08);
    c.m.out8(0x20, 0x20);
  });
  c.m.out8(0x21, 0xDF);
  c.m.out8(0x240, 0x4B);
  c.m.out8(0x24B, 0x42);  // latch: line 5
  c.m.out8(0x240, 0x09);
  c.reg8(0x47, 194);
  c.reg8(0x45, 0x08);
  c.m.out8(0x248, 0x04);
  c.m.out8(0x249, 0x02);
  c.m.setInterruptFlag(true);
  while (at.size() < 6) c.m.idle();
  for (std::size_t i = 1; i < at.size(); ++i) {
    EXPECT_EQ(at[i] - at[i - 1], machine::picosFromMicros(19840)) << i;
  }
}

TEST(Gf1, TimerInterruptReachesOnlyTheJumperedLineAndWaitsForItsAcknowledge) {
  struct Case {
    std::uint8_t latch;
    bool acknowledge;
    std::size_t interrupts;
  };
  // Line 5 acknowledged: one a period. Line 7 latched on a card wired to 5:
  // nothing. Not acknowledged: the line stays up and gives no second edge.
  for (Case k : {Case{0x42, true, 10}, Case{0x44, true, 0}, Case{0x42, false, 1}}) {
    Card c;
    std::size_t count = 0;
    c.m.setInterruptSink([&](int) {
      ++count;
      if (k.acknowledge) {
        c.reg8(0x45, 0x00);
        c.reg8(0x45, 0x08);
      }
      c.m.out8(0x20, 0x20);
    });
    c.m.out8(0x21, 0x00);
    c.m.out8(0x240, 0x4B);
    c.m.out8(0x24B, k.latch);
    c.m.out8(0x240, 0x09);
    c.reg8(0x47, 256 - 10);
    c.reg8(0x45, 0x08);
    c.m.out8(0x248, 0x04);
    c.m.out8(0x249, 0x02);
    c.m.setInterruptFlag(true);
    machine::Time end = c.m.now() + machine::picosFromMicros(10 * 3200 + 100);
    while (c.m.now() < end) c.m.idle(end);
    EXPECT_EQ(count, k.interrupts) << std::hex << int(k.latch);
  }
}
