// Whole runs of the show, headless, judged from their trace and frame hashes.
#include <gtest/gtest.h>

#include <regex>

#include "support/runBinary.h"

using namespace testing_support;

namespace {
struct TraceLine {
  double t;
  std::string event;
  std::string raw;
};

std::vector<TraceLine> parseTrace(const std::string& text) {
  std::vector<TraceLine> v;
  std::regex re(R"re(^\{"t":([0-9.]+),"event":"([a-z-]+)")re");
  for (const std::string& l : lines(text)) {
    std::smatch m;
    if (std::regex_search(l, m, re)) v.push_back({std::stod(m[1]), m[2], l});
  }
  return v;
}

std::vector<int> videoModes(const std::vector<TraceLine>& trace) {
  std::vector<int> modes;
  std::regex re(R"re("mode":([0-9]+))re");
  for (const TraceLine& e : trace) {
    std::smatch m;
    if (e.event == "video-mode" && std::regex_search(e.raw, m, re)) modes.push_back(std::stoi(m[1]));
  }
  return modes;
}

std::vector<std::string> tail(const std::vector<TraceLine>& trace, std::size_t n) {
  std::vector<std::string> v;
  for (std::size_t i = trace.size() >= n ? trace.size() - n : 0; i < trace.size(); ++i) v.push_back(trace[i].raw);
  return v;
}

// The number of refreshes between two instants, from the frame hashes.
int refreshesBetween(const std::string& hashes, double from, double to) {
  int n = 0;
  for (const std::string& l : lines(hashes)) {
    double t = std::stod(l.substr(l.find(' ') + 1));
    if (t > from && t <= to) ++n;
  }
  return n;
}
}  // namespace

TEST(ShowRun, RunsStartToEndWithTheSequenceOfModesAndARestoredTimer) {
  std::string trace = tempPath("trace.jsonl"), hashes = tempPath("hashes");
  BinaryResult r = runShow386("--headless --trace " + trace + " --frame-hashes " + hashes);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "kvup [.]o");
  EXPECT_EQ(r.err, "");
  std::vector<TraceLine> t = parseTrace(readFile(trace));
  ASSERT_FALSE(t.empty());

  std::vector<std::string> prints;
  for (const TraceLine& e : t)
    if (e.event == "dos-print") prints.push_back(e.raw.substr(e.raw.find("\"text\"")));
  EXPECT_EQ(prints, (std::vector<std::string>{"\"text\":\"kvup [.]\"}", "\"text\":\"o\"}"}));

  // A, B, C, D, the mode 13h before E, F, the mode 13h before the last
  // page, then text mode at the end.
  std::vector<int> modes = videoModes(t);
  ASSERT_GE(modes.size(), 8u);
  EXPECT_EQ(modes.front(), 19);  // effect A
  EXPECT_EQ(modes.back(), 3);
  EXPECT_EQ(modes[modes.size() - 2], 19);                    // the closing page and the finale
  EXPECT_EQ(std::count(modes.begin(), modes.end(), 13), 2);  // effects B and F

  // The finale: at least 100 refreshes between the last page's mode 13h and
  // the final text mode (the page itself takes 471 x 3 frames once it lands).
  double lastGraphics = 0, textMode = 0;
  for (const TraceLine& e : t)
    if (e.event == "video-mode") (e.raw.find("\"mode\":3}") != std::string::npos ? textMode : lastGraphics) = e.t;
  EXPECT_GE(refreshesBetween(readFile(hashes), lastGraphics, textMode), 100);

  std::vector<TraceLine> core;
  for (const TraceLine& e : t)
    if (e.event.rfind("card-", 0) != 0) core.push_back(e);
  std::vector<std::string> end = tail(core, 3);
  EXPECT_NE(end[0].find("\"irq-handler\",\"line\":0"), std::string::npos) << end[0];
  EXPECT_NE(end[1].find("\"timer\",\"channel\":0,\"mode\":3,\"divisor\":65536"), std::string::npos) << end[1];
  EXPECT_NE(end[2].find("\"exit\",\"status\":0"), std::string::npos) << end[2];
  std::remove(trace.c_str());
  std::remove(hashes.c_str());
}

TEST(ShowRun, EscEndsTheShowWithinTheRefreshItWasPressedIn) {
  std::string trace = tempPath("esc.jsonl");
  BinaryResult r = runShow386("--headless --key 2.5:esc --trace " + trace);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<TraceLine> t = parseTrace(readFile(trace));
  ASSERT_GE(t.size(), 5u);
  // Shutdown in order: text mode, the sound card put in reset, the quiet
  // tick handler, the standard timer rate, the exit.
  std::vector<TraceLine> last(t.end() - 5, t.end());
  EXPECT_EQ(last[0].event, "video-mode");
  EXPECT_NE(last[0].raw.find("\"mode\":3"), std::string::npos);
  EXPECT_EQ(last[1].event, "card-reset");
  EXPECT_NE(last[1].raw.find("\"value\":0"), std::string::npos);
  EXPECT_EQ(last[2].event, "irq-handler");
  EXPECT_EQ(last[3].event, "timer");
  EXPECT_NE(last[3].raw.find("\"divisor\":65536"), std::string::npos);
  EXPECT_EQ(last[4].event, "exit");
  // Within the refresh: the whole shutdown, a mode set included, is done
  // less than one 70 Hz frame after the key.
  EXPECT_GT(last[0].t, 2.5);
  EXPECT_LT(last[4].t, 2.5 + 1.0 / 70.0);
  std::remove(trace.c_str());
}

TEST(ShowRun, TwoRunsGiveTheSameFrameHashes) {
  std::string a = tempPath("a.hashes"), b = tempPath("b.hashes");
  ASSERT_EQ(runShow386("--headless --until 20 --frame-hashes " + a).status, 0);
  ASSERT_EQ(runShow386("--headless --until 20 --frame-hashes " + b).status, 0);
  std::string ha = readFile(a), hb = readFile(b);
  EXPECT_GT(lines(ha).size(), 50u);
  EXPECT_EQ(ha, hb);
  std::remove(a.c_str());
  std::remove(b.c_str());
}

TEST(ShowRun, EscDuringStartUpLeavesInTextMode) {
  // The keyboard handler is in place before the loader line is printed:
  // an ESC that arrives then ends the program before anything else shows.
  std::string trace = tempPath("early.jsonl");
  BinaryResult probe = runShow386("--headless --until 1 --trace " + trace);
  ASSERT_EQ(probe.status, 0);
  double installed = -1;
  for (const TraceLine& e : parseTrace(readFile(trace)))
    if (e.event == "irq-handler" && e.raw.find("\"line\":1") != std::string::npos && installed < 0) installed = e.t;
  ASSERT_GT(installed, 0);
  char key[64];
  std::snprintf(key, sizeof key, "--key %.6f:esc", installed + 0.000002);
  BinaryResult r = runShow386(std::string("--headless ") + key + " --trace " + trace);
  EXPECT_EQ(r.status, 0);
  std::vector<TraceLine> t = parseTrace(readFile(trace));
  std::vector<int> modes = videoModes(t);
  EXPECT_EQ(modes, std::vector<int>{3});
  EXPECT_EQ(t.back().event, "exit");
  std::remove(trace.c_str());
}
