// The window: a real one under Xvfb for the screenshot key, SDL's dummy
// driver for seeking.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "support/runBinary.h"

using namespace testing_support;

namespace {
bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The instants the screenshot messages give for --png-at.
std::vector<std::string> screenshotInstants(const std::string& err) {
  std::vector<std::string> t;
  std::regex re(R"(screenshot of [0-9.]+ s written to .* \(the same as --png-at ([0-9.]+):FILE\))");
  for (auto it = std::sregex_iterator(err.begin(), err.end(), re); it != std::sregex_iterator(); ++it)
    t.push_back((*it)[1]);
  return t;
}

// Runs `keys` (a shell fragment of xdotool calls) against a window run of
// show386 with `args` in `dir`, under an Xvfb of its own.
void windowRunWithKeys(const XvfbDisplay& x, const std::string& dir, const std::string& args, const std::string& keys) {
  std::string script = "cd '" + dir + "' && DISPLAY=" + x.name() +
                       " SDL_AUDIODRIVER=dummy sh -c '" SHOW386_BINARY_DIR "/show386 " + args +
                       " 2>err.txt & pid=$!; "
                       "xdotool search --sync --name show386 windowfocus --sync; " +
                       keys + "; wait $pid' >/dev/null 2>&1";
  ASSERT_EQ(std::system(script.c_str()), 0) << readFile(dir + "/err.txt");
}
struct Figures {
  double hz = 0;
  long presented = -1, dropped = -1, inARow = -1, outOfOrder = -1;
  double offsetMean = 99, offsetLargest = 99;
  long beyond = -1;
  double jitterLargest = 0;
};

Figures parseStats(const std::string& err) {
  Figures f;
  std::smatch m;
  if (std::regex_search(err, m, std::regex(R"(of a ([0-9.]+) Hz display)"))) f.hz = std::stod(m[1]);
  if (std::regex_search(err, m, std::regex(R"(pictures presented +([0-9]+))"))) f.presented = std::stol(m[1]);
  if (std::regex_search(err, m, std::regex(R"(dropped +([0-9]+) \(at most ([0-9]+) in a row\))"))) {
    f.dropped = std::stol(m[1]);
    f.inARow = std::stol(m[2]);
  }
  if (std::regex_search(err, m, std::regex(R"(out of order +([0-9]+))"))) f.outOfOrder = std::stol(m[1]);
  if (std::regex_search(err, m, std::regex(R"(pacing jitter +mean [0-9.]+ ms, largest ([0-9.]+) ms)")))
    f.jitterLargest = std::stod(m[1]);
  if (std::regex_search(
          err, m, std::regex(R"(A/V offset +mean ([-+0-9.]+) ms, largest ([-+0-9.]+) ms, ([0-9]+) beyond 5 ms)"))) {
    f.offsetMean = std::stod(m[1]);
    f.offsetLargest = std::stod(m[2]);
    f.beyond = std::stol(m[3]);
  }
  return f;
}
}  // namespace

// Playing in real time, with a sound device that has a real clock: the
// figures of --stats say the pictures kept to the sound.
TEST(Window, StatsShowPicturesInStepWithTheSoundAndEvenlySpacedDrops) {
  struct Case {
    const char* name;
    const char* command;
  };
  std::string dir = tempPath("stats");
  ::mkdir(dir.c_str(), 0755);
  std::string show = SHOW386_BINARY_DIR "/show386 --until 6 --stats 2>err.txt >/dev/null";
  const Case cases[] = {
      {"SDL's dummy video and audio", "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "},
      {"Xvfb and the disk audio driver",
       "exec 3>display.txt; Xvfb -displayfd 3 -screen 0 1280x1024x24 >/dev/null 2>&1 & x=$!; "
       "while [ ! -s display.txt ]; do sleep 0.05; done; "
       "DISPLAY=:$(cat display.txt) SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cmd = c.command;
    if (cmd.find("Xvfb") != std::string::npos && !have("Xvfb")) continue;
    std::string tail = cmd.find("Xvfb") != std::string::npos ? "; s=$?; kill $x; exit $s" : "";
    std::string script = "cd '" + dir + "' && sh -c '" + cmd + show + tail + "'";
    std::string err;
    Figures f;
    // A refresh that came 50 ms late means the machine stopped the process
    // (a test suite on every core beside it): that run tells nothing of the
    // presenter, and it is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      ASSERT_EQ(std::system(script.c_str()), 0);
      err = readFile(dir + "/err.txt");
      f = parseStats(err);
      if (f.jitterLargest < 50) break;
    }
    ASSERT_GT(f.hz, 0) << err;
    // About 5.7 s of the 70 Hz show on the display's refreshes.
    long pictures = f.presented + f.dropped;
    EXPECT_NEAR(pictures, 5.7 * 70, 40) << err;
    if (f.hz < 69) {
      EXPECT_NEAR(f.presented, pictures * f.hz / 70.086, 0.05 * pictures) << err;
      EXPECT_EQ(f.inARow, 1) << err;
    } else {
      EXPECT_EQ(f.dropped, 0) << err;
    }
    EXPECT_EQ(f.outOfOrder, 0) << err;
    EXPECT_LT(std::fabs(f.offsetMean), 5.0) << err;
    // A test suite running beside it on every core may make the process
    // wake late once or twice: the largest is printed, and nearly every
    // picture must be within 5 ms.
    EXPECT_GE(f.beyond, 0) << err;
    EXPECT_LE(f.beyond, f.presented / 100) << err;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Window, CtrlF5ScreenshotsAreThePicturesPngAtGivesForTheInstantNamed) {
  if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
  XvfbDisplay x;
  ASSERT_TRUE(x.started());
  std::string dir = tempPath("window");
  ::mkdir(dir.c_str(), 0755);
  windowRunWithKeys(x, dir, "--until 6",
                    "sleep 2.5; xdotool key --clearmodifiers ctrl+F5; sleep 0.7; xdotool key ctrl+F5");
  std::string err = readFile(dir + "/err.txt");
  std::vector<std::string> at = screenshotInstants(err);
  ASSERT_EQ(at.size(), 2u) << err;
  std::string args =
      "--headless --until 5 --png-at " + at[0] + ":" + dir + "/a.png --png-at " + at[1] + ":" + dir + "/b.png";
  ASSERT_EQ(runShow386(args).status, 0);
  EXPECT_EQ(readFile(dir + "/a.png"), readFile(dir + "/capture/show386-001.png"));
  EXPECT_EQ(readFile(dir + "/b.png"), readFile(dir + "/capture/show386-002.png"));
  EXPECT_GT(readFile(dir + "/a.png").size(), 1000u);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Ctrl, Alt and the host's shortcuts never reach the machine: a run where
// they were the only keys is the headless run, frame for frame.
TEST(Window, OnlyHostShortcutsGiveTheHeadlessFrameHashes) {
  if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
  XvfbDisplay x;
  ASSERT_TRUE(x.started());
  std::string dir = tempPath("shortcuts");
  ::mkdir(dir.c_str(), 0755);
  windowRunWithKeys(x, dir, "--until 4 --frame-hashes win.txt",
                    "sleep 0.5; xdotool keydown ctrl; sleep 0.2; xdotool keyup ctrl; xdotool key alt; "
                    "xdotool key ctrl+F8; xdotool key ctrl+F6; sleep 0.3; xdotool key ctrl+F6; xdotool key ctrl+F5; "
                    "xdotool key alt+Return; sleep 0.2; xdotool key alt+Return; xdotool key alt+Pause; sleep 0.2; "
                    "xdotool key alt+Pause; xdotool key ctrl+c");
  ASSERT_EQ(runShow386("--headless --until 4 --frame-hashes " + dir + "/headless.txt").status, 0);
  std::vector<std::string> window = lines(readFile(dir + "/win.txt")),
                           headless = lines(readFile(dir + "/headless.txt"));
  EXPECT_GT(window.size(), 200u);
  EXPECT_EQ(window, headless) << readFile(dir + "/err.txt");
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Window, SeekGivesTheStraightRunsFramesFromThereOn) {
  std::string seek = tempPath("seek.hashes"), straight = tempPath("straight.hashes");
  BinaryResult w =
      runShow386("--seek 60 --until 61 --frame-hashes " + seek, "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy");
  ASSERT_EQ(w.status, 0) << w.err;
  ASSERT_EQ(runShow386("--headless --until 61 --frame-hashes " + straight).status, 0);
  std::vector<std::string> a = lines(readFile(seek)), b = lines(readFile(straight));
  EXPECT_GT(a.size(), 60u * 70);
  EXPECT_EQ(a, b);
  std::remove(seek.c_str());
  std::remove(straight.c_str());
}

// Paused, the window still takes a termination signal: the show ends the
// way ESC ends it, and the status says it was cut short.
TEST(Window, APausedWindowEndsOnSigterm) {
  if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
  XvfbDisplay x;
  ASSERT_TRUE(x.started());
  std::string dir = tempPath("paused");
  ::mkdir(dir.c_str(), 0755);
  std::string script =
      "cd '" + dir + "' && DISPLAY=" + x.name() +
      " SDL_AUDIODRIVER=dummy sh -c '" SHOW386_BINARY_DIR
      "/show386 --until 30 --trace t.jsonl 2>err.txt & pid=$!; "
      "xdotool search --sync --name show386 windowfocus --sync; sleep 1; xdotool key alt+Pause; "
      "sleep 0.5; kill -TERM $pid; (sleep 20; kill -KILL $pid) & guard=$!; wait $pid; echo $? > status; "
      "kill $guard' >/dev/null 2>&1";
  ASSERT_EQ(std::system(script.c_str()), 0);
  EXPECT_EQ(readFile(dir + "/status"), "143\n") << readFile(dir + "/err.txt");
  std::vector<std::string> trace = lines(readFile(dir + "/t.jsonl"));
  ASSERT_FALSE(trace.empty());
  EXPECT_NE(trace.back().find("\"exit\""), std::string::npos) << trace.back();
  EXPECT_NE(readFile(dir + "/err.txt").find("paused"), std::string::npos);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The timeline keys in a real window, paused so that each move's picture
// stays for its screenshot: every landing is where the move says, and its
// picture is the straight run's at that instant.
TEST(Window, TimelineKeysLandWhereTheySayOnTheStraightRunsPictures) {
  if (!have("xvfb-run") || !have("xdotool")) GTEST_SKIP() << "xvfb-run and xdotool are needed";
  std::string dir = tempPath("timeline");
  ::mkdir(dir.c_str(), 0755);
  const std::vector<const char*> moves = {
      "alt+Pause",                         // 0: paused where it played
      "alt+Left",                          // 1: five seconds back
      "alt+period alt+period alt+period",  // 2: three refreshes on
      "alt+comma",                         // 3: one back
      "alt+Next",                          // 4: the next step's start
      "alt+Prior",                         // 5: early in a step: the one before
      "alt+Home",                          // 6: the start
      "alt+Right",                         // 7: five seconds on
  };
  std::string keys = "xdotool search --sync --name show386 windowfocus --sync; sleep 2; ";
  for (const char* m : moves) {
    keys += std::string("xdotool search --name show386 key --delay 150 ") + m + "; sleep 0.8; " +
            "xdotool search --name show386 key ctrl+F5; sleep 0.5; ";
    if (m == moves[0]) keys += "xdotool search --name show386 getwindowname > title.txt; ";
  }
  keys += "xdotool search --name show386 key alt+Pause; sleep 0.3; xdotool search --name show386 key Escape; ";
  std::string script = "cd '" + dir + "' && SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1280x1024x24' sh -c '" +
                       SHOW386_BINARY_DIR "/show386 --seek 25 2>err.txt & pid=$!; " + keys +
                       "wait $pid' >/dev/null 2>&1";
  ASSERT_EQ(std::system(script.c_str()), 0);
  std::string err = readFile(dir + "/err.txt");
  std::vector<std::string> instants = screenshotInstants(err);
  ASSERT_EQ(instants.size(), moves.size()) << err;
  std::vector<double> t;
  for (const std::string& i : instants) t.push_back(std::stod(i));

  // The straight run: its refreshes, its steps, its pictures at those instants.
  std::string hashes = dir + "/h.txt", list = dir + "/steps.txt";
  std::string args = "--headless --until 40 --frame-hashes " + hashes;
  for (std::size_t i = 0; i < t.size(); ++i)
    args += " --png-at " + instants[i] + ":" + dir + "/ref-" + std::to_string(i) + ".png";
  ASSERT_EQ(runShow386(args).status, 0);
  std::vector<double> r;
  for (const std::string& l : lines(readFile(hashes))) r.push_back(std::stod(l.substr(l.find(' ') + 1)));
  auto index = [&](double at) {  // the refresh printed as `at`
    for (std::size_t i = 0; i < r.size(); ++i)
      if (std::fabs(r[i] - at) < 1.5e-6) return static_cast<long>(i);
    ADD_FAILURE() << "no refresh at " << at;
    return 0L;
  };
  // The first refresh at or after `at`; `slack` for an instant printed to
  // the microsecond, as the refreshes are.
  auto firstFrom = [&](double at, double slack = 1e-6) {
    for (double x : r)
      if (x >= at - slack) return x;
    return -1.0;
  };
  double effectB = 0, effectC = 0;
  for (const std::string& l : lines(runShow386("--list-steps").out)) {
    if (l.find(" effect-b") != std::string::npos) effectB = std::stod(l);
    if (l.find(" effect-c") != std::string::npos) effectC = std::stod(l);
  }
  EXPECT_GT(t[0], 25.0);
  EXPECT_EQ(readFile(dir + "/title.txt"), "show386 - effect-b (paused)\n");
  EXPECT_NEAR(t[1], firstFrom(t[0] - 5), 2e-6);
  EXPECT_EQ(index(t[2]), index(t[1]) + 3);
  EXPECT_EQ(index(t[3]), index(t[2]) - 1);
  EXPECT_NEAR(t[4], firstFrom(effectC, 0), 2e-6);
  EXPECT_NEAR(t[5], firstFrom(effectB, 0), 2e-6);
  EXPECT_NEAR(t[6], r[0], 2e-6);
  EXPECT_NEAR(t[7], firstFrom(t[6] + 5), 2e-6);
  for (std::size_t i = 0; i < t.size(); ++i) {
    char shot[48];
    std::snprintf(shot, sizeof shot, "/capture/show386-%03d.png", static_cast<int>(i) + 1);
    EXPECT_EQ(readFile(dir + "/ref-" + std::to_string(i) + ".png"), readFile(dir + shot)) << moves[i];
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}
