// Effect E: the ring palette, the distance map, the two layers, the fades,
// and whole runs of the effect on a fresh virtual PC.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"
#include "show/effects/effects.h"
#include "show/effects/ringMap/ringMap.h"
#include "show/frame/frameClock.h"
#include "show/frame/sineTable.h"
#include "support/testPc.h"

using testing_support::TestPc;
using namespace show;

namespace {

// Every 256-byte stretch of this texture is different, so a layer row tells
// exactly where it was copied from.
std::vector<std::uint8_t> scrambledTexture() {
  std::vector<std::uint8_t> t(65536);
  for (std::uint32_t o = 0; o < 65536; ++o) t[o] = static_cast<std::uint8_t>((o * 2654435761u) >> 24);
  return t;
}

std::vector<std::uint8_t> stretchAt(const std::vector<std::uint8_t>& texture, std::uint32_t offset) {
  std::vector<std::uint8_t> s(256);
  for (int i = 0; i < 256; ++i) s[i] = texture[(offset + i) & 0xFFFF];
  return s;
}

std::vector<std::uint8_t> layerRow(const std::uint8_t* layer, int j) {
  return {layer + 256 * j, layer + 256 * j + 256};
}

}  // namespace

TEST(RingPalette, AddsTheLowColourAndTheHighColourWithRedAndBlueExchanged) {
  TestPc pc;
  std::array<std::uint8_t, 768> texturePalette{};
  auto put = [&](int i, int r, int g, int b) {
    texturePalette[3 * i] = r, texturePalette[3 * i + 1] = g, texturePalette[3 * i + 2] = b;
  };
  put(1, 10, 20, 30);
  put(2, 1, 2, 40);
  put(15, 63, 40, 5);
  put(16, 63, 63, 63);  // beyond the 16 texture colours: never read
  ringTexturePalette = texturePalette.data();
  buildRingPalette();
  struct Case {
    int n, r, g, b;
  } cases[] = {
      {0x00, 0, 0, 0},    {0x01, 10, 20, 30},  // low nibble alone: unchanged
      {0x10, 30, 20, 10},                      // high nibble alone: red and blue exchanged
      {0x21, 50, 22, 31},                      // 10 + 40, 20 + 2, 30 + 1
      {0xF1, 15, 60, 63},                      // blue 30 + 63 clamps
      {0x1F, 63, 60, 15},                      // red 63 + 30 clamps
      {0xFF, 63, 63, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(ringPalette[3 * c.n], c.r);
    EXPECT_EQ(ringPalette[3 * c.n + 1], c.g);
    EXPECT_EQ(ringPalette[3 * c.n + 2], c.b);
  }
}

TEST(RingMap, DistanceInTheHighByteAndTheWavyColumnInTheLow) {
  TestPc pc;
  buildSineTable();
  std::vector<std::uint16_t> map(320 * 200);
  ringMap = map.data();
  buildRingMap();
  struct Case {
    int x, y, r, w;
  } cases[] = {
      {160, 100, 0, 142},   // cos of 3360 steps is 0.428
      {0, 0, 188, 200},     // sqrt(35600) = 188.7; angle 0
      {319, 0, 187, 102},   // sqrt(35281) = 187.8; cos of 1008 steps is 0.025
      {0, 199, 188, 23},    // sqrt(35401) = 188.2; cos of 1592 steps is -0.765, rounded down
      {319, 199, 187, 33},  // sqrt(35082) = 187.3; cos of 2600 steps is -0.663
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(map[c.y * 320 + c.x] >> 8, c.r);
    EXPECT_EQ(map[c.y * 320 + c.x] & 0xFF, c.w);
  }
  // The shown window reaches layer rows up to 94 only, and the columns stay
  // within 0 to 200 everywhere.
  int farthest = 0;
  for (int y = 50; y < 150; ++y)
    for (int x = 80; x < 240; ++x) farthest = std::max(farthest, map[y * 320 + x] >> 8);
  EXPECT_EQ(farthest, 94);
  for (std::uint16_t e : map) ASSERT_LE(e & 0xFF, 200);
}

TEST(RingLayers, RowsAreStretchesOfTheTextureThatRunOnAndWrap) {
  TestPc pc;
  buildSineTable();
  std::vector<std::uint8_t> texture = scrambledTexture();
  std::vector<std::uint8_t> a(65536), b(65536);
  ringTexture = texture.data();
  layerA = a.data();
  layerB = b.data();

  struct Case {
    const char* what;
    std::uint32_t a, b1, b2;  // the phases
    std::uint32_t scroll;
    int j;
    std::uint32_t fromA;  // where layer A's row j starts
    std::uint32_t fromB;  // and layer B's
  } cases[] = {
      // A row 0: s = 60, texture row (120 + 512 - 1) & 255 = 119.
      // B row 0: c = 50, b = 40, u = 65: inside texture row 0, into row 1.
      {"no scroll, row 0", 0, 0, 0, 0, 0, 119 * 256, 65},
      // A row 1: sin of -45 steps gives s = 55, row 107.
      // B row 1: c = 49, b = 37, u = 61, from texture row 255: wraps to 0.
      {"no scroll, row 1", 0, 0, 0, 0, 1, 107 * 256, 255 * 256 + 61},
      // Half a row of scroll: A starts in the middle of texture row 120.
      {"half-row scroll", 0, 0, 0, 0x180, 0, 119 * 256 + 0x180, 65 + 0x180},
      // After one frame the scroll is -255; only its low 16 bits count.
      {"one frame back", 0, 0, 0, 0xFFFFFF01u, 0, 119 * 256 - 255, 65536 + 65 - 255},
      // A scroll that takes A's row 0 to 100 bytes before the texture's end.
      {"scroll to the end", 0, 0, 0, 34972, 0, 65436, 65 + 34972},
      // Row 64: phase A -2880 = 1216, s = 117, row (234 + 384 - 1) & 255
      // = 105; phases B -2240 = 1856 and -2560 = 1536, b = 51, c = -36, u = 33.
      {"row 64", 0, 0, 0, 0, 64, 105 * 256, 192 * 256 + 33},
      // A at the sine's top: s = 120, row (240 + 511) & 255 = 239. B at the
      // sine's bottom: b = 0; cosine of 2198 steps: c = -49; u = -49 >> 1
      // rounds down to -25, 231. Phases past 12 bits are masked.
      {"other phases", 1024 + 4096, 3072, 2198 + 8192, 0, 0, 239 * 256, 231},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    phaseA = c.a, phaseB1 = c.b1, phaseB2 = c.b2;
    scrollOffset = c.scroll;
    buildLayerA();
    buildLayerB();
    EXPECT_EQ(layerRow(layerA, c.j), stretchAt(texture, c.fromA));
    EXPECT_EQ(layerRow(layerB, c.j), stretchAt(texture, c.fromB));
  }
}

TEST(RingLayers, EveryCellIsItsTwoTexelsAsOneIndex) {
  // Layer bytes of any value (the index wraps at 256), and windows that
  // name the show's rows, a few rows, or one: every cell of the 100 rows
  // is its entry's two texels and nothing else.
  TestPc pc;
  platform::setVideoMode(0x13);
  std::vector<std::uint8_t> a(kLayerBytes), b(kLayerBytes);
  for (std::uint32_t i = 0; i < kLayerBytes; ++i) {
    a[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    b[i] = static_cast<std::uint8_t>((i * 40503u) >> 5);
  }
  std::vector<std::uint16_t> map(kRingMapWidth * kRingMapHeight);
  layerA = a.data();
  layerB = b.data();
  ringMap = map.data();
  buildSineTable();
  for (int kind = 0; kind < 3; ++kind) {
    if (kind == 0) buildRingMap();
    for (std::size_t i = 0; kind > 0 && i < map.size(); ++i)
      map[i] = static_cast<std::uint16_t>(kind == 1 ? ((200 + i % 7) << 8 | (i * 31 & 0xFF)) : (255 << 8 | i % 256));
    drawRings();
    std::vector<std::uint8_t> frame(32000);
    platform::copyFromDisplay(frame.data(), 0, frame.size());
    for (int k = 0; k < 100; ++k)
      for (int j = 0; j < 160; ++j) {
        const std::uint16_t e = map[(50 + k) * kRingMapWidth + 80 + j];
        const auto want = static_cast<std::uint8_t>(a[e] * 16 + b[e]);
        ASSERT_EQ(frame[320 * k + 2 * j], want) << "map " << kind << ", cell " << j << "," << k;
        ASSERT_EQ(frame[320 * k + 2 * j + 1], want) << "map " << kind << ", cell " << j << "," << k;
      }
  }
}

TEST(RingFade, LevelFollowsTheTicksWithAHoldAndAnEnd) {
  struct Case {
    std::uint32_t t;
    int action;
  } cases[] = {
      {0, 0},    {1, 1},   {63, 63}, {64, kRingHold},  {839, kRingHold}, {840, 63},
      {841, 62}, {902, 1}, {903, 0}, {904, kRingDone}, {905, kRingDone}, {0xFFFFFFFFu, kRingDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(ringFadeLevel(c.t), c.action);
  }
}

TEST(RingFade, WritesEveryEntryScaledByFourTimesTheLevel) {
  TestPc pc;
  for (int i = 0; i < 768; ++i) ringPalette[i] = static_cast<std::uint8_t>(i % 64);
  struct Case {
    std::uint32_t level;
    int v, want;
  } cases[] = {
      {63, 63, 62}, {63, 32, 31}, {63, 1, 0},  // the hold: 252/256
      {32, 63, 31}, {1, 63, 0},   {0, 63, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " value " << c.v);
    fadeRings(c.level);
    // Every value 0 to 63 sits at twelve places of the palette, red, green
    // and blue alike.
    for (int i = c.v; i < 768; i += 64) ASSERT_EQ(pc.machine.vga().dac()[i], c.want) << i;
  }
}

namespace {

// The effect as the sequence runs it: mode 13h set, sine table built, the
// frame clock's handlers in place.
struct EffectPc : TestPc {
  EffectPc() {
    platform::setVideoMode(0x13);
    buildSineTable();
    installKeyboardHandler();
    platform::setInterruptHandler(0, frameTickHandler);
    tickCount = 5000;  // whatever the effect before left
  }
};

}  // namespace

TEST(EffectE, RunsItsNineHundredFourTicksAndShowsHundredRowsOnFourHundredLines) {
  EffectPc pc;
  machine::Machine& m = pc.machine;
  // The palette at one frame of the hold, seen at a retrace.
  std::array<std::uint8_t, 768> heldDac{};
  m.vga().onRetraceStart = [&] {
    if (tickCount == 400) heldDac = m.vga().dac();
  };
  machine::Time start = m.now();
  runEffectE();
  m.vga().onRetraceStart = nullptr;
  double seconds = static_cast<double>(m.now() - start) * 1e-12;

  EXPECT_EQ(tickCount, 904u);  // no tick is skipped on this machine
  EXPECT_NEAR(seconds, 904 / 70.086, 0.05);
  EXPECT_EQ(platform::linearAddress(ringMap) % 4, 0u);
  // The phases and the scroll moved once per drawn frame.
  std::uint32_t frames = phaseA / 47;
  EXPECT_NEAR(frames, 904, 1);
  EXPECT_EQ(phaseA, 47 * frames);
  EXPECT_EQ(phaseB1, 24 * frames);
  EXPECT_EQ(phaseB2, 44 * frames);
  EXPECT_EQ(scrollOffset, 0u - 255 * frames);

  // The hold keeps the last fade-in level (63, a factor of 252/256), not the
  // full-strength palette written before the first frame.
  for (int i = 0; i < 768; ++i) ASSERT_EQ(heldDac[i], ringPalette[i] * 252 >> 8) << i;
  // The last fade-out level written was 0.
  for (int i = 0; i < 768; ++i) ASSERT_EQ(m.vga().dac()[i], 0) << i;

  // Cells are pixel pairs in the first 100 rows; rows 100 to 199 stay 0.
  std::vector<std::uint8_t> frame(64000);
  platform::copyFromDisplay(frame.data(), 0, frame.size());
  int colours[256] = {};
  for (int k = 0; k < 100; ++k)
    for (int j = 0; j < 160; ++j) {
      ASSERT_EQ(frame[320 * k + 2 * j], frame[320 * k + 2 * j + 1]);
      ++colours[frame[320 * k + 2 * j]];
    }
  for (int i = 32000; i < 64000; ++i) ASSERT_EQ(frame[i], 0) << i;
  // The window is the map's centre: display row 50, cell 80 is the map's
  // centre (layer row 0, column 142); the top-left cell is map cell (80, 50)
  // at distance 94, column 15.
  auto cell = [](int e) { return static_cast<std::uint8_t>(layerA[e] * 16 + layerB[e]); };
  EXPECT_EQ(frame[320 * 50 + 160], cell(142));
  EXPECT_EQ(frame[0], cell(94 * 256 + 15));
  int distinct = 0;
  for (int c : colours) distinct += c > 0;
  EXPECT_GT(distinct, 50);  // both nibbles vary: two layers, not one

  // With maximum scan line 0x43 each of the 100 rows fills four of the 400
  // display lines.
  EXPECT_EQ(m.vga().crtc(9), 0x43);
  for (int i = 0; i < 768; ++i) ringPalette[i] = static_cast<std::uint8_t>(i % 64);
  fadeRings(63);
  machine::Picture p;
  m.vga().scanOut(p);
  ASSERT_EQ(p.width, 320);
  ASSERT_EQ(p.height, 400);
  auto shown = [&](int x, int line) { return p.pixels[static_cast<std::size_t>(line) * 320 + x]; };
  int differing = 0;
  for (int k = 0; k < 100; ++k)
    for (int x = 0; x < 320; x += 7) {
      for (int l = 1; l < 4; ++l) {
        ASSERT_EQ(shown(x, 4 * k + l), shown(x, 4 * k)) << k << "," << x;
      }
      if (k > 0 && shown(x, 4 * k) != shown(x, 4 * k - 1)) ++differing;
    }
  EXPECT_GT(differing, 1000);  // and each row shows its own frame row
}

TEST(EffectE, AKeyEndsItAndLeavesThePaletteAtItsFadeLevel) {
  EffectPc pc;
  machine::Machine& m = pc.machine;
  m.vga().onRetraceStart = [&] {
    if (tickCount == 30) m.keyboard().pressAndRelease(0x39);  // space
  };
  runEffectE();
  m.vga().onRetraceStart = nullptr;
  EXPECT_GE(tickCount, 30u);
  EXPECT_LT(tickCount, 40u);
  // The level of the last frame drawn, somewhere in the fade-in.
  int brightest = 0;
  for (std::uint8_t v : m.vga().dac()) brightest = std::max<int>(brightest, v);
  EXPECT_GT(brightest, 0);
  EXPECT_LT(brightest, 63 * 40 / 64);
  EXPECT_EQ(pollSkipKey(), kNoKey);  // the key was consumed
}

TEST(EffectE, WithoutMemoryForItsTablesTheProgramEndsAsOutOfMemory) {
  platform::PlatformConfig small;
  small.conventionalBytes = 200 * 1024;  // both layers, but not the map
  small.extendedBytes = 0;
  TestPc pc({}, small);
  platform::setVideoMode(0x13);
  buildSineTable();
  std::string printed;
  pc.platform.consoleOut = [&](std::string_view s) { printed += s; };
  try {
    runEffectE();
    FAIL() << "returned";
  } catch (const platform::ExitToDos& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_NE(printed.find("Couldn't allocate memory for the program!"), std::string::npos);
}
