// The same run twice gives the same pictures and the same sound, to the byte.
#include <gtest/gtest.h>

#include "support/runBinary.h"

using namespace testing_support;

TEST(Determinism, TwoWholeShowsGiveTheSameFramesAndSound) {
  std::string out[2][2];
  for (int i = 0; i < 2; ++i) {
    std::string hashes = tempPath("det" + std::to_string(i) + ".hashes");
    std::string wav = tempPath("det" + std::to_string(i) + ".wav");
    // A key mid-show too: the schedule is part of what must repeat.
    BinaryResult r = runShow386("--headless --key 40.25:space --frame-hashes " + hashes + " --wav " + wav);
    ASSERT_EQ(r.status, 0) << r.err;
    out[i][0] = readFile(hashes);
    out[i][1] = readFile(wav);
    std::remove(hashes.c_str());
    std::remove(wav.c_str());
  }
  EXPECT_GT(lines(out[0][0]).size(), 7000u);            // the whole show, at about 70 a second
  EXPECT_GT(out[0][1].size(), 44u + 4u * 44100 * 100);  // over 100 seconds of sound
  EXPECT_TRUE(out[0][0] == out[1][0]) << "frame hashes differ";
  EXPECT_TRUE(out[0][1] == out[1][1]) << "sound differs";
}
