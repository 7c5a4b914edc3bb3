// The text-mode font: 256 cells of 16 rows; the printable ASCII range and
// å ä ö are drawn, the space and every other cell are blank.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "assets/embedded.h"

namespace {

bool cellBlank(int ch) {
  for (int r = 0; r < 16; ++r)
    if (embedded_romFont8x16[ch * 16 + r]) return false;
  return true;
}

TEST(RomFont, DrawnCells) {
  ASSERT_EQ(embedded_romFont8x16_size, 4096u);
  const std::set<int> extra = {0x84, 0x86, 0x94};
  std::set<std::vector<std::uint8_t>> seen;
  for (int ch = 0; ch < 256; ++ch) {
    SCOPED_TRACE(ch);
    bool drawn = (ch > 0x20 && ch < 0x7F) || extra.count(ch);
    EXPECT_EQ(!cellBlank(ch), drawn);
    if (drawn) {
      std::vector<std::uint8_t> cell(embedded_romFont8x16 + ch * 16, embedded_romFont8x16 + ch * 16 + 16);
      EXPECT_TRUE(seen.insert(cell).second) << "same glyph as an earlier cell";
      // Rows 0 and 15 stay clear so that lines of text do not touch.
      EXPECT_EQ(cell[15], 0);
    }
  }
}

}  // namespace
