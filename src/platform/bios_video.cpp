// The video BIOS: mode set for text mode 3 and graphics modes 0Dh and 13h,
// the default palettes, the character generator, and the teletype output
// that DOS prints through. The character generator is the 8 x 16 font
// embedded from assets/ (romFont8x16: 256 glyphs, 16 bytes each).
#include <array>
#include <cstdint>

#include "assets/embedded.h"
#include "platform/platform.h"
#include "platform/ports.h"

namespace platform {

namespace {

// Register values for one mode, with each array position serving as the hardware register index:
// seq[4] goes to sequencer register 4. programMode relies on this when it loops over the arrays.
struct ModeRegisters {
  std::uint8_t misc;
  std::array<std::uint8_t, 5> seq;
  std::array<std::uint8_t, 25> crtc;
  std::array<std::uint8_t, 9> gc;
  std::array<std::uint8_t, 21> ac;
};

// The display end is 0x8F plus bit 8 from the overflow register, so 0x18F + 1 = 400 lines. The
// maximum scan line field is 15, giving 16 lines per row and 400 / 16 = 25 rows.
constexpr ModeRegisters kMode3 = {0x67,
                                  {0x03, 0x00, 0x03, 0x00, 0x02},
                                  {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
                                   0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
                                  {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
                                  {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                                   0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00}};

// 0x27 + 1 = 40 cells of 8 dots make 320 pixels across. Bit 7 of 0xC0 turns on double scanning, so
// 400 display lines show 200 rows.
constexpr ModeRegisters kMode0D = {0x63,
                                   {0x03, 0x09, 0x0F, 0x00, 0x06},
                                   {0x2D, 0x27, 0x28, 0x90, 0x2B, 0x80, 0xBF, 0x1F, 0x00, 0xC0, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x00, 0x96, 0xB9, 0xE3, 0xFF},
                                   {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
                                   {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12,
                                    0x13, 0x14, 0x15, 0x16, 0x17, 0x01, 0x00, 0x0F, 0x00, 0x00}};

// Sequencer register 4 turns on chain-4 (0x0E), and graphics register 5 selects 256-colour
// shifting (0x40).
constexpr ModeRegisters kMode13 = {0x63,
                                   {0x03, 0x01, 0x0F, 0x00, 0x0E},
                                   {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
                                   {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
                                   {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                    0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00}};

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr std::uint32_t kTextBase = 0xB8000;

}  // namespace

// The standard VGA 256-colour palette of mode 13h: the 16 EGA colours, 16
// greys, nine 24-entry hue rings (three intensities, three saturations) and
// eight blacks.
void defaultPalette256(std::uint8_t* rgb) {
  static const std::uint8_t kEga16[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static const std::uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  // Each row gives one ring's five gun levels, lowest first. Rows come in threes peaking at 63, 28
  // and 16; within each three the lowest level rises, which washes the colours out.
  static const std::uint8_t kLevels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                             {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                             {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  int n = 0;
  auto put = [&](int r, int g, int b) {
    rgb[n * 3] = static_cast<std::uint8_t>(r);
    rgb[n * 3 + 1] = static_cast<std::uint8_t>(g);
    rgb[n * 3 + 2] = static_cast<std::uint8_t>(b);
    ++n;
  };
  for (auto& c : kEga16) put(c[0], c[1], c[2]);
  for (auto g : kGreys) put(g, g, g);
  for (auto& L : kLevels) {
    // blue -> magenta -> red -> yellow -> green -> cyan -> blue
    for (int i = 0; i < 4; ++i) put(L[i], L[0], L[4]);
    // Falling legs run from 4 down to 1 and rising legs from 0 up to 3, so each corner colour is
    // emitted once and six legs of four give 24 entries.
    for (int i = 4; i > 0; --i) put(L[4], L[0], L[i]);
    for (int i = 0; i < 4; ++i) put(L[4], L[i], L[0]);
    for (int i = 4; i > 0; --i) put(L[i], L[4], L[0]);
    for (int i = 0; i < 4; ++i) put(L[0], L[4], L[i]);
    for (int i = 4; i > 0; --i) put(L[0], L[i], L[4]);
  }
  while (n < 256) put(0, 0, 0);
}

// Mode 13h loads all 256 DAC entries. The other modes load just the first 64, and the remaining
// 192 keep their earlier contents.
void Platform::loadDefaultPalette(std::uint8_t mode) {
  std::uint8_t rgb[768] = {};
  int entries = 256;
  if (mode == 0x13) {
    defaultPalette256(rgb);
  } else {
    entries = 64;
    for (int i = 0; i < 64; ++i) {
      int r, g, b;
      if (mode == 0x0D) {
        // 200-line 16-colour modes: bit 4 is the intensity of all three guns.
        int hi = (i & 0x10) ? 21 : 0;
        r = ((i & 4) ? 42 : 0) + hi;
        g = ((i & 2) ? 42 : 0) + hi;
        b = ((i & 1) ? 42 : 0) + hi;
        if ((i & 0x07) == 6) g = 21 + hi;  // brown, not dark yellow
      } else {
        // Two bits drive each gun, one adding 42 and one adding 21. Entry 0x14 becomes 42, 21, 0,
        // the brown that kMode3 puts in attribute register 6.
        r = ((i & 4) ? 42 : 0) + ((i & 0x20) ? 21 : 0);
        g = ((i & 2) ? 42 : 0) + ((i & 0x10) ? 21 : 0);
        b = ((i & 1) ? 42 : 0) + ((i & 0x08) ? 21 : 0);
      }
      rgb[i * 3] = static_cast<std::uint8_t>(r);
      rgb[i * 3 + 1] = static_cast<std::uint8_t>(g);
      rgb[i * 3 + 2] = static_cast<std::uint8_t>(b);
    }
  }
  // One index write is enough, because the DAC moves to the next entry after every third data
  // byte.
  m_.out8(kDacWriteIndex, 0);
  for (int i = 0; i < entries * 3; ++i) m_.out8(kDacData, rgb[i]);
}

// Needs the planar window at A0000h that programMode sets up, and leaves the map mask on plane 2,
// so the caller must restore it.
void Platform::loadFont() {
  // 256 glyphs of 16 bytes take 4096 bytes; a shorter font would be read past its end. In that
  // case plane 2 and the map mask stay as they were.
  if (embedded_romFont8x16_size < 4096) return;
  // Plane 2 holds 32 bytes per character; the ROM has 16 rows of each.
  m_.out16(kSequencerIndex, 0x0400 | kMapMask);  // plane 2
  for (int ch = 0; ch < 256; ++ch) {
    // Character 65 is copied from font offset 1040 to window offset 2080. The upper 16 bytes of
    // each slot are not written.
    m_.memWriteBlock(0xA0000 + static_cast<std::uint32_t>(ch) * 32, embedded_romFont8x16 + ch * 16, 16);
  }
}

// Expects 3, 0Dh or 13h. Another value would pick the text registers here but take the graphics
// clear below, which is why setVideoMode normalises it first.
void Platform::programMode(std::uint8_t mode) {
  const ModeRegisters& r = mode == 0x13 ? kMode13 : mode == 0x0D ? kMode0D : kMode3;
  // A 16-bit port write puts the low byte in the index port and the high byte in the data port
  // after it, so one write selects and loads a register.
  auto seq = [&](int i, std::uint8_t v) { m_.out16(kSequencerIndex, static_cast<std::uint16_t>(i | (v << 8))); };
  auto gc = [&](int i, std::uint8_t v) { m_.out16(kGraphicsIndex, static_cast<std::uint16_t>(i | (v << 8))); };
  auto crtc = [&](int i, std::uint8_t v) { m_.out16(kCrtcIndex, static_cast<std::uint16_t>(i | (v << 8))); };

  // Screen off while the mode changes: the attribute controller lets go of
  // the palette.
  m_.in8(kInputStatus1);
  m_.out8(kAttributeController, 0x00);
  // Holds the sequencer in reset while the clock source and clocking mode change; writing 0x03
  // releases it.
  seq(0, 0x01);
  m_.out8(kMiscOutputWrite, r.misc);
  for (int i = 1; i < 5; ++i) seq(i, r.seq[i]);
  seq(0, 0x03);
  // Bit 7 of CRTC register 11h write-protects registers 0 to 7. It is cleared first so the loop
  // can load them, and the loop then sets it again when it reaches 11h.
  crtc(0x11, static_cast<std::uint8_t>(r.crtc[0x11] & 0x7F));
  for (int i = 0; i < 25; ++i) crtc(i, r.crtc[i]);
  for (int i = 0; i < 9; ++i) gc(i, r.gc[i]);
  // The read makes the next attribute write an index, after which index and data alternate.
  // Indices 0 to 20 leave bit 5 clear, so the screen stays off.
  m_.in8(kInputStatus1);
  for (int i = 0; i < 21; ++i) {
    m_.out8(kAttributeController, static_cast<std::uint8_t>(i));
    m_.out8(kAttributeController, r.ac[i]);
  }
  loadDefaultPalette(mode);

  // Clear display memory through a plain planar window.
  seq(4, 0x06);
  gc(1, 0x00);
  gc(3, 0x00);
  gc(5, 0x00);
  // Maps the window at A0000h. The text mode's own value, 0x0E, maps B8000h, where the fills below
  // would not land.
  gc(6, 0x05);
  gc(8, 0xFF);
  if (mode == 3) {
    // Characters in plane 0 (spaces), attributes in plane 1 (light grey on
    // black), the character generator in plane 2.
    seq(kMapMask, 0x01);
    m_.memFill(0xA0000, 0x20, 0x4000);
    seq(kMapMask, 0x02);
    m_.memFill(0xA0000, 0x07, 0x4000);
    loadFont();
  } else {
    seq(kMapMask, 0x0F);
    // With all four planes enabled, one 64 KiB fill clears the full 256 KiB.
    m_.memFill(0xA0000, 0x00, 0x10000);
  }
  // Puts back the mode's own values, which the clear and loadFont replaced.
  seq(kMapMask, r.seq[2]);
  seq(4, r.seq[4]);
  for (int i = 0; i < 9; ++i) gc(i, r.gc[i]);

  m_.in8(kInputStatus1);
  // Turns the picture on last, once registers, palette and memory are ready.
  m_.out8(kAttributeController, kAttributePaletteOn);
  videoMode_ = mode;
  cursorRow_ = 0;
  cursorColumn_ = 0;
}

void Platform::setVideoMode(std::uint8_t mode) {
  if (mode != 0x13 && mode != 0x0D) mode = 3;
  programMode(mode);
  trace("video-mode", {{"mode", std::int64_t{mode}}});
}

// Moves rows 1 to 24 up by one, 24 * 160 = 3840 bytes, through a buffer so the overlapping ranges
// cannot corrupt each other. The bottom row becomes light grey spaces.
void Platform::scroll() {
  std::uint8_t buffer[kTextColumns * 2 * (kTextRows - 1)];
  m_.memReadBlock(kTextBase + kTextColumns * 2, buffer, sizeof buffer);
  m_.memWriteBlock(kTextBase, buffer, sizeof buffer);
  for (int c = 0; c < kTextColumns; ++c) {
    m_.memWrite(kTextBase + (kTextRows - 1) * kTextColumns * 2 + c * 2, 0x20);
    m_.memWrite(kTextBase + (kTextRows - 1) * kTextColumns * 2 + c * 2 + 1, 0x07);
  }
}

void Platform::teletype(char ch) {
  if (videoMode_ != 3) return;  // the show prints only on the text screen
  switch (ch) {
    case '\r':
      cursorColumn_ = 0;
      return;
    case '\n':
      // Moves down without changing the column; returning to column 0 takes a separate '\r'.
      ++cursorRow_;
      break;
    case '\b':
      // Steps back without erasing, and stops at column 0.
      if (cursorColumn_ > 0) --cursorColumn_;
      return;
    case '\a':
      return;
    default: {
      std::uint32_t a = kTextBase + static_cast<std::uint32_t>((cursorRow_ * kTextColumns + cursorColumn_) * 2);
      // Writes the character byte alone, so the cell keeps its attribute. Row 1, column 2 is at
      // offset (80 + 2) * 2 = 164.
      m_.memWrite(a, static_cast<std::uint8_t>(ch));
      // Wraps as soon as column 79 is filled, so a character in the bottom right cell scrolls the
      // screen at once.
      if (++cursorColumn_ == kTextColumns) {
        cursorColumn_ = 0;
        ++cursorRow_;
      }
      break;
    }
  }
  // A call advances at most one row, so testing for equality is enough to keep the cursor within
  // rows 0 to 24 between calls.
  if (cursorRow_ == kTextRows) {
    scroll();
    cursorRow_ = kTextRows - 1;
  }
}

}  // namespace platform
