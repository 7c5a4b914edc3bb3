// The window: a real one under Xvfb for the screenshot key, SDL's dummy
// driver for seeking.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sys/stat.h>

#include "support/runBinary.h"

using namespace testing_support;

namespace {
bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<double> screenshotTimes(const std::string& err) {
  std::vector<double> t;
  std::regex re(R"(screenshot of ([0-9.]+) s written)");
  for (auto it = std::sregex_iterator(err.begin(), err.end(), re); it != std::sregex_iterator(); ++it)
    t.push_back(std::stod((*it)[1]));
  return t;
}
}  // namespace

TEST(Window, CtrlF5ScreenshotsMatchTheHeadlessPictureOfTheSameMoment) {
  if (!have("xvfb-run") || !have("xdotool")) GTEST_SKIP() << "xvfb-run and xdotool are needed";
  std::string dir = tempPath("window");
  ::mkdir(dir.c_str(), 0755);
  std::string script =
      "cd '" + dir + "' && SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1280x1024x24' sh -c '" SHOW386_BINARY_DIR
      "/show386 --until 6 2>err.txt & pid=$!; sleep 2.5; "
      "xdotool search --sync --name show386 windowfocus --sync key --clearmodifiers ctrl+F5; sleep 0.7; "
      "xdotool search --name show386 key ctrl+F5; wait $pid' >/dev/null 2>&1";
  ASSERT_EQ(std::system(script.c_str()), 0);
  std::string err = readFile(dir + "/err.txt");
  std::vector<double> times = screenshotTimes(err);
  ASSERT_EQ(times.size(), 2u) << err;
  // The window's picture at a refresh is the one a headless run shows just
  // after that refresh's instant.
  char args[256];
  std::snprintf(args, sizeof args, "--headless --until 5 --png-at %.6f:%s/a.png --png-at %.6f:%s/b.png", times[0] + 1e-6,
                dir.c_str(), times[1] + 1e-6, dir.c_str());
  ASSERT_EQ(runShow386(args).status, 0);
  EXPECT_EQ(readFile(dir + "/a.png"), readFile(dir + "/capture/show386-001.png"));
  EXPECT_EQ(readFile(dir + "/b.png"), readFile(dir + "/capture/show386-002.png"));
  EXPECT_GT(readFile(dir + "/a.png").size(), 1000u);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Window, SeekGivesTheStraightRunsFramesFromThereOn) {
  std::string seek = tempPath("seek.hashes"), straight = tempPath("straight.hashes");
  BinaryResult w = runShow386("--seek 60 --until 61 --frame-hashes " + seek, "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy");
  ASSERT_EQ(w.status, 0) << w.err;
  ASSERT_EQ(runShow386("--headless --until 61 --frame-hashes " + straight).status, 0);
  std::vector<std::string> a = lines(readFile(seek)), b = lines(readFile(straight));
  EXPECT_GT(a.size(), 60u * 70);
  EXPECT_EQ(a, b);
  std::remove(seek.c_str());
  std::remove(straight.c_str());
}
