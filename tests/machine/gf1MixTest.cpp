// The GF1's mix of voices, whatever loop the host CPU runs it in, against
// the card's arithmetic written out sample by sample: 14 voices at random
// positions, steps, loop bounds, volumes and pans, with and without ramps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "machine/machine.h"
#include "support/gf1Ports.h"

namespace {

struct VoiceSetting {
  std::uint32_t position, loopStart, loopEnd;  // address << 9 | fraction
  std::uint16_t fc, volume;
  std::uint8_t pan;
  bool looped;
  // A ramp: rate, bounds (EEEEMMMM), downwards; rampRate 0xFF: none.
  std::uint8_t rampRate = 0xFF, rampStart = 0, rampEnd = 0;
  bool down = false;
};

// One output frame per call, as the card computes it.
struct ModelVoice {
  VoiceSetting s;
  bool playing = true;
  bool ramping = s.rampRate != 0xFF;
  int counter = 0;
  void add(const std::vector<std::uint8_t>& dram, std::int64_t& left, std::int64_t& right) {
    play(dram, left, right);
    if (!ramping || ++counter < (1 << (3 * (s.rampRate >> 6)))) return;
    counter = 0;
    int v = s.volume >> 4, inc = s.rampRate & 0x3F;
    if (s.down) {
      v -= inc;
      if (v <= s.rampStart << 4) v = s.rampStart << 4, ramping = false;
    } else {
      v += inc;
      if (v >= s.rampEnd << 4) v = s.rampEnd << 4, ramping = false;
    }
    s.volume = static_cast<std::uint16_t>(v << 4);
  }
  void play(const std::vector<std::uint8_t>& dram, std::int64_t& left, std::int64_t& right) {
    if (!playing) return;
    std::uint32_t at = s.position >> 9, frac = s.position & 0x1FF;
    std::uint32_t next = at + 1;
    if (next >= (s.loopEnd >> 9)) next = s.looped ? s.loopStart >> 9 : at;
    std::int64_t b0 = static_cast<std::int8_t>(dram[at]), b1 = static_cast<std::int8_t>(dram[next]);
    std::int64_t sample = b0 * 512 + (b1 - b0) * frac;
    int v = s.volume >> 4;
    std::int64_t amplitude = v == 0 ? 0 : std::int64_t{256 + (v & 0xFF)} << (v >> 8);
    double theta = std::min<int>(s.pan, 14) * (3.14159265358979323846 / 28.0);
    left += (sample * amplitude * std::lround(std::cos(theta) * 32768.0)) >> 40;
    right += (sample * amplitude * std::lround(std::sin(theta) * 32768.0)) >> 40;
    s.position += s.fc >> 1;
    if (s.position >= s.loopEnd) {
      if (s.looped) {
        s.position = s.loopStart + (s.position - s.loopEnd) % (s.loopEnd - s.loopStart);
      } else {
        s.position = s.loopEnd;
        playing = false;
      }
    }
  }
};

TEST(Gf1Mix, VoicesMatchTheCardsArithmeticToTheBit) {
  machine::Machine m;
  machine::Gf1& card = *m.gf1();
  testing_support::Gf1Ports ports{m};
  m.out8(0x240, 0x09);  // line out on
  std::uint32_t seed = 7;
  auto random = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  std::vector<std::uint8_t> dram(70000);
  for (std::size_t a = 0; a < dram.size(); ++a) {
    // Full-scale swings first: the extremes of the interpolation.
    dram[a] = static_cast<std::uint8_t>(a < 256 ? (a & 1 ? 0x80 : 0x7F) : random());
    ports.write8(0x44, static_cast<std::uint8_t>(a >> 16));
    ports.write16(0x43, static_cast<std::uint16_t>(a));
    m.out8(0x347, dram[a]);
  }
  std::vector<std::int16_t> audio;
  // Rounds 0-59 at fixed gains, 60-89 with ramps of every interval, some
  // stopped voices among them (a ramp goes on by itself).
  for (int round = 0; round < 90; ++round) {
    // Set up in reset, where the voices stand still, so that every frame
    // after the release comes from exactly these settings.
    ports.write8(0x4C, 0x00);
    std::vector<ModelVoice> model;
    for (int v = 0; v < 14; ++v) {
      std::uint32_t start = random() % 60000, length = 2 + random() % 5000;
      if (v == 0) start = 0, length = 256;
      VoiceSetting s{};
      s.loopStart = (start + random() % (length - 1)) << 9;
      s.loopEnd = (start + length) << 9;
      s.position = ((start + random() % length) << 9) | (random() & 0x1FF);
      s.fc = static_cast<std::uint16_t>(round < 30 ? random() : random() & 0x7FF);
      s.volume = static_cast<std::uint16_t>(random() & 0xFFF0);
      s.pan = static_cast<std::uint8_t>(random() & 15);
      s.looped = (random() & 1) != 0;
      if (round >= 60) {
        s.rampRate = static_cast<std::uint8_t>(random());
        if (s.rampRate == 0xFF) s.rampRate = 0x7F;
        s.rampStart = static_cast<std::uint8_t>(random());
        s.rampEnd = static_cast<std::uint8_t>(random());
        s.down = (random() & 1) != 0;
      }
      const bool stopped = round >= 60 && random() % 4 == 0;
      ports.selectVoice(static_cast<std::uint8_t>(v));
      ports.writeFixedAddress(0x0A, s.position);
      ports.writeFixedAddress(0x02, s.loopStart);
      ports.writeFixedAddress(0x04, s.loopEnd);
      ports.write16(0x01, s.fc);
      ports.write8(0x0C, s.pan);
      ports.write16(0x09, s.volume);
      ports.write8(0x06, s.rampRate);
      ports.write8(0x07, s.rampStart);
      ports.write8(0x08, s.rampEnd);
      ports.write8(0x0D, s.rampRate == 0xFF ? 0x03 : s.down ? 0x40 : 0x00);
      ports.write8(0x00, static_cast<std::uint8_t>((s.looped ? 0x08 : 0x00) | (stopped ? 0x01 : 0x00)));
      model.push_back({s});
      model.back().playing = !stopped;
    }
    ports.write8(0x4C, 0x03);
    audio.clear();
    card.takeAudio(audio);  // the frames in reset
    m.spend(machine::picosFromMillis(5));
    card.catchUp();
    audio.clear();
    card.takeAudio(audio);
    ASSERT_GT(audio.size(), 400u);
    for (std::size_t f = 0; f < audio.size() / 2; ++f) {
      std::int64_t left = 0, right = 0;
      for (ModelVoice& v : model) v.add(dram, left, right);
      ASSERT_EQ(audio[2 * f], std::clamp<std::int64_t>(left >> 1, -32768, 32767))
          << "round " << round << " frame " << f;
      ASSERT_EQ(audio[2 * f + 1], std::clamp<std::int64_t>(right >> 1, -32768, 32767))
          << "round " << round << " frame " << f;
    }
  }
}

}  // namespace
