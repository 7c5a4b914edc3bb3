// Block writes to display memory take fast paths by mode; each must leave
// the four planes exactly as the same bytes written one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "machine/machine.h"
#include "platform/platform.h"
#include "platform/services.h"

namespace {

struct Case {
  const char* name;
  std::uint8_t mode;
  std::uint16_t mapMask;  // sequencer word for 0x3C4, 0 to keep the mode's
  bool unchained;
  bool wideWindow;  // A0000h-BFFFFh: chain-4 addresses run past 64 KiB and wrap
};

void setUp(machine::Machine& m, const Case& c) {
  platform::setVideoMode(c.mode);
  if (c.unchained) m.out16(0x3C4, 0x0604);
  if (c.mapMask) m.out16(0x3C4, c.mapMask);
  if (c.wideWindow) m.out16(0x3CE, 0x0106);
  // Every plane byte distinct, so a byte written to the wrong place or a
  // neighbour overwritten shows.
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 65536; ++i)
      m.vga().plane(p, static_cast<std::uint16_t>(i)) = static_cast<std::uint8_t>(i * 5 + p * 77 + (i >> 8));
}

TEST(VgaBlockWrite, EveryFastPathEqualsByteByByteWrites) {
  const Case cases[] = {
      {"chain-4, all planes", 0x13, 0, false, false},
      {"chain-4, all planes, 128 KiB window", 0x13, 0, false, true},
      {"chain-4, planes 0 and 2", 0x13, 0x0502, false, false},
      {"unchained, all planes", 0x13, 0x0F02, true, false},
      {"planar 16-colour, plane 3", 0x0D, 0x0802, false, false},
      {"text, odd/even", 0x03, 0, false, false},
  };
  struct Span {
    std::uint32_t offset, count;
  };
  // Heads and tails of every vector width, and spans up to and across the
  // 64 KiB wrap of the chain-4 addresses.
  const Span spans[] = {{0, 64000}, {1, 37},        {3, 16},       {2, 131},      {4097, 3000}, {0xFFE0 - 3, 30},
                        {65530, 6}, {0xFF3D, 0xC2}, {0xFFBE, 200}, {0xFE84, 400}, {0xFFFD, 70}};
  std::vector<std::uint8_t> source(70000);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 131 + 7);
  // Each vector path the CPU has, down to the narrowest.
  for (int width : {512, 256, 128}) {
    const int before = machine::Vga::limitVectorWidth(width);
    for (const Case& c : cases) {
      for (const Span& s : spans) {
        for (bool fill : {false, true}) {
          machine::Machine block, bytes;
          platform::Platform pb(block), pbytes(bytes);
          {
            platform::PlatformScope scope(pb);
            setUp(block, c);
            if (fill)
              block.memFill(0xA0000 + s.offset, 0xC3, s.count);
            else
              block.memWriteBlock(0xA0000 + s.offset, source.data(), s.count);
          }
          {
            platform::PlatformScope scope(pbytes);
            setUp(bytes, c);
            for (std::uint32_t i = 0; i < s.count; ++i) bytes.memWrite(0xA0000 + s.offset + i, fill ? 0xC3 : source[i]);
          }
          for (int p = 0; p < 4; ++p)
            for (int i = 0; i < 65536; ++i)
              ASSERT_EQ(block.vga().planeByte(p, static_cast<std::uint16_t>(i)),
                        bytes.vga().planeByte(p, static_cast<std::uint16_t>(i)))
                  << c.name << ", width " << width << ", offset " << s.offset << ", count " << s.count
                  << (fill ? ", fill" : ", copy") << ": plane " << p << " byte " << i;
        }
      }
    }
    machine::Vga::limitVectorWidth(before);
  }
}

// Chain-4 copies may wait until something reads the planes: whatever comes
// between (single writes and reads, other write modes, another copy apart
// or overlapping, a scan-out) must see the planes as byte-by-byte writes
// leave them.
TEST(VgaBlockWrite, WaitingChain4CopiesAreInPlaceForEveryLaterAccess) {
  machine::Machine block, bytes;
  platform::Platform pb(block), pbytes(bytes);
  std::mt19937 rng(22);
  std::vector<std::uint8_t> source(65536);
  for (std::uint8_t& b : source) b = static_cast<std::uint8_t>(rng());
  // Each step on both machines: the block one through block writes.
  auto both = [&](auto step) {
    {
      platform::PlatformScope scope(pb);
      step(block, true);
    }
    {
      platform::PlatformScope scope(pbytes);
      step(bytes, false);
    }
  };
  both([](machine::Machine&, bool) { platform::setVideoMode(0x13); });
  auto samePlanes = [&](int step) {
    for (int p = 0; p < 4; ++p)
      for (int i = 0; i < 65536; ++i)
        ASSERT_EQ(block.vga().planeByte(p, static_cast<std::uint16_t>(i)),
                  bytes.vga().planeByte(p, static_cast<std::uint16_t>(i)))
            << "step " << step << ": plane " << p << " byte " << i;
  };
  for (int step = 0; step < 400; ++step) {
    const int kind = static_cast<int>(rng() % 8);
    const std::uint32_t offset = rng() % 65536;
    const std::uint32_t count = std::min<std::uint32_t>(1 + rng() % (rng() % 4 ? 700 : 64000), 65536 - offset);
    const std::uint8_t value = static_cast<std::uint8_t>(rng());
    const std::uint8_t* from = source.data() + rng() % 1000;
    if (kind <= 2) {  // copies and fills, apart, touching or overlapping
      both([&](machine::Machine& m, bool isBlock) {
        for (std::uint32_t i = 0; i < count && !isBlock; ++i)
          m.memWrite(0xA0000 + offset + i, kind == 2 ? value : from[i]);
        if (isBlock && kind == 2) m.memFill(0xA0000 + offset, value, count);
        if (isBlock && kind != 2) m.memWriteBlock(0xA0000 + offset, from, count);
      });
    } else if (kind == 3) {
      both([&](machine::Machine& m, bool) { m.memWrite(0xA0000 + offset, value); });
    } else if (kind == 4) {
      std::uint8_t read[2];
      int n = 0;
      both([&](machine::Machine& m, bool) { read[n++] = m.memRead(0xA0000 + offset); });
      ASSERT_EQ(read[0], read[1]) << "step " << step;
    } else if (kind == 5) {  // unchained for a while: plain planar copies
      both([&](machine::Machine& m, bool isBlock) {
        m.out16(0x3C4, 0x0604);
        m.out16(0x3C4, static_cast<std::uint16_t>((value & 0x0F) << 8 | 0x02));
        const std::uint32_t n = std::min<std::uint32_t>(count, 300);
        for (std::uint32_t i = 0; i < n && !isBlock; ++i) m.memWrite(0xA0000 + offset + i, from[i]);
        if (isBlock) m.memWriteBlock(0xA0000 + offset, from, n);
        m.out16(0x3C4, 0x0E04);
        m.out16(0x3C4, 0x0F02);
      });
    } else if (kind == 6) {
      machine::Picture a, b;
      block.vga().scanOut(a);
      bytes.vga().scanOut(b);
      ASSERT_EQ(a.pixels, b.pixels) << "step " << step;
    } else if (step % 50 == 0) {
      samePlanes(step);
    }
  }
  samePlanes(400);
}

}  // namespace
