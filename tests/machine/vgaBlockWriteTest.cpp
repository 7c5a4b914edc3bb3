// Block writes to display memory take fast paths by mode; each must leave
// the four planes exactly as the same bytes written one at a time.
#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
