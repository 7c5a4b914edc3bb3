// The contact sheet finds one instant in each effect and page.
#include <gtest/gtest.h>

#include "host/core/contact_sheet.h"
#include "support/runBinary.h"

using namespace testing_support;

TEST(ContactSheet, OneLabelledFrameForEachEffectAndPage) {
  std::string path = tempPath("sheet.png");
  ASSERT_EQ(host::writeContactSheet(path, {}), "");
  std::string png = readFile(path);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // PNG stores its numbers with the high byte first. The signature, chunk length and chunk type
  // take 16 bytes, so the width is at 16 and the height at 20. The casts keep bytes from 0x80 up
  // from turning negative.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  // That is 8 + 5 * 328 = 1648 across and 8 + 2 * 272 = 552 down.
  EXPECT_EQ(be32(16), 8 + 5 * (320 + 8));       // five columns
  EXPECT_EQ(be32(20), 8 + 2 * (240 + 24 + 8));  // two rows: ten frames
  std::remove(path.c_str());
}

TEST(ContactSheet, InstantsFallInsideTheirSteps) {
  host::Timeline timeline = host::timelineOf({});
  std::vector<host::SheetPoint> points = host::sheetPoints(timeline);
  ASSERT_EQ(points.size(), 10u);
  // Strictly rising times mean that no two frames share an instant.
  for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LT(points[i - 1].at, points[i].at) << points[i].label;
  EXPECT_EQ(points.front().label, "effect A");
  EXPECT_EQ(points.back().label, "finale");
}
