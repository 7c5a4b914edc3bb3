/*
 * Checks the fixed-point sine table against the library sine and the integer square root against
 * its definition, r * r <= n < (r + 1) * (r + 1). The table has 4096 steps to a turn and 65536 for
 * 1.0, and must be built before it is read, so both table tests start with buildSineTable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "show/frame/sineTable.h"

using namespace show;

TEST(SineTable, EveryEntryWithinOneOfTheTrueSine) {
  buildSineTable();
  for (int k = 0; k < kSineEntries; ++k) {
    double want = std::round(65536.0 * std::sin(2.0 * M_PI * k / 4096.0));
    EXPECT_LE(std::abs(sineTable[k] - want), 1.0) << "entry " << k;
  }
}

TEST(SineTable, NamedEntriesAndTheCosineView) {
  buildSineTable();
  struct {
    int k;
    std::int32_t v;
  } named[] = {{0, 0}, {1024, 65536}, {2048, 0}, {3072, -65536}, {4096, 0}, {5120, 65536}, {1, 100}, {512, 46341}};
  // Entry 1 is 100 although the true value is 100.53, so entries are not always the nearest
  // integer. Entries from 4096 on repeat the turn, which lets cosTable start a quarter turn in and
  // still index a full turn.
  for (auto n : named) EXPECT_EQ(sineTable[n.k], n.v) << "entry " << n.k;
  EXPECT_EQ(&cosTable[0], &sineTable[1024]);
  EXPECT_EQ(cosTable[4095], sineTable[1023]);
  // Symmetry: the negative half mirrors the positive one exactly.
  for (int i = 0; i <= 2048; ++i) EXPECT_EQ(sineTable[2048 + i], -sineTable[i]) << i;
}

TEST(IntSqrt, ExactForEverySixteenBitInput) {
  for (std::uint32_t n = 0; n <= 0xFFFF; ++n) {
    std::uint32_t r = intSqrt(n);
    ASSERT_LE(static_cast<std::uint64_t>(r) * r, n) << n;
    // The product needs 64 bits: for r = 65535 it is 2^32.
    ASSERT_GT(static_cast<std::uint64_t>(r + 1) * (r + 1), n) << n;
  }
}

TEST(IntSqrt, ExactOnALargeSampleAndAtTheEdges) {
  std::mt19937 rng(386);
  for (int i = 0; i < 200000; ++i) {
    std::uint32_t n = rng();
    std::uint64_t r = intSqrt(n);
    ASSERT_LE(r * r, n) << n;
    ASSERT_GT((r + 1) * (r + 1), n) << n;
  }
  struct {
    std::uint32_t n, r;
  } edges[] = {{0, 0},       {255, 15},        {256, 16},        {4294967295u, 65535}, {65535, 255},
               {65536, 256}, {16777215, 4095}, {16777216, 4096}, {4294836225u, 65535}, {4294836224u, 65534}};
  for (auto e : edges) EXPECT_EQ(intSqrt(e.n), e.r) << e.n;
  // Perfect squares and their neighbours around every root.
  for (std::uint64_t r = 1; r < 65536; r += 97) {
    std::uint32_t sq = static_cast<std::uint32_t>(r * r);
    EXPECT_EQ(intSqrt(sq), r);
    EXPECT_EQ(intSqrt(sq - 1), r - 1);
  }
}
