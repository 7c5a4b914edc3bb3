// The page texts' form: exact lengths and line counts, only characters with
// glyphs, nothing visible beyond column 39 or on the half-shown row 18, the
// credits' hidden dedication on row 19, and a pause at the end of each page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/pictures.h"

namespace {

const std::string kCharset =
    "abcdefghijklmnopqrstuvwxyz\x86\x84\x94"
    "0123456789!\"';:.,)(?-/# ";

struct PageCase {
  const char* name;
  const std::uint8_t* text;
  std::size_t embeddedSize;
  std::size_t bytes, breaks;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  return lines;
}

bool blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

TEST(Pages, Form) {
  const PageCase cases[] = {
      {"creditsPage", assets::creditsPage(), embedded_creditsPage_size, 748, 21},
      {"newsPage", assets::newsPage(), embedded_newsPage_size, 845, 18},
      {"closingPage", assets::closingPage(), embedded_closingPage_size, 470, 19},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.embeddedSize, c.bytes + 1) << "the terminator ends the file";
    std::string text(reinterpret_cast<const char*>(c.text), std::strlen(reinterpret_cast<const char*>(c.text)));
    ASSERT_EQ(text.size(), c.bytes) << "terminator in the wrong place";
    std::vector<std::string> lines = linesOf(text);
    EXPECT_EQ(lines.size(), c.breaks + 1);
    for (std::size_t row = 0; row < lines.size(); ++row) {
      const std::string& line = lines[row];
      SCOPED_TRACE("row " + std::to_string(row) + ": " + line);
      for (char ch : line) EXPECT_NE(kCharset.find(ch), std::string::npos) << "no glyph for byte " << int(ch & 0xFF);
      std::size_t last = line.find_last_not_of(' ');
      if (last != std::string::npos) {
        EXPECT_LE(last, 39u);
      }
      if (row == 18) {
        EXPECT_TRUE(blank(line)) << "row 18 shows only the tops of its letters";
      }
    }
    // The finished page stays up for a while: at least a line's worth of
    // pause before the terminator.
    std::size_t pauseStart = text.find_last_not_of(" \n") + 1;
    EXPECT_GE(text.size() - pauseStart, 40u);
  }
  std::vector<std::string> credits = linesOf(reinterpret_cast<const char*>(assets::creditsPage()));
  ASSERT_GT(credits.size(), 19u);
  EXPECT_FALSE(blank(credits[19])) << "the dedication below the frame";
}

TEST(Pages, NoCapitalsOrNamesSlipIn) {
  // Lower case only: the font has no capitals, so one would type as a gap.
  for (const std::uint8_t* page : {assets::creditsPage(), assets::newsPage(), assets::closingPage()})
    for (const std::uint8_t* p = page; *p; ++p) EXPECT_FALSE(*p >= 'A' && *p <= 'Z');
}

}  // namespace
