// A termination signal to the window leaves the way ESC does.
#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>

#include "support/runBinary.h"

using namespace testing_support;

TEST(Signals, TermInTheWindowShutsDownLikeEsc) {
  std::string trace = tempPath("term.jsonl");
  std::string out = tempPath("term.out");
  pid_t pid = startWindowedShow386({"--until", "60", "--trace", trace}, out);
  ASSERT_GE(pid, 0);
  // The loader line comes once the program has its keyboard handler in
  // place (the window paces to the wall clock, so about 0.3 s in); the
  // trace is renamed into place only at the end.
  for (int i = 0; i < 400 && readFile(out) != "kvup [.]o"; ++i) usleep(25 * 1000);
  usleep(300 * 1000);
  EXPECT_EQ(signalAndWait(pid, SIGTERM), 143) << "the status says the run was cut short";
  std::vector<std::string> l = lines(readFile(trace));
  ASSERT_GE(l.size(), 3u);
  EXPECT_NE(l.back().find("\"exit\""), std::string::npos);
  EXPECT_NE(l[l.size() - 2].find("\"divisor\":65536"), std::string::npos);
  std::remove(trace.c_str());
  std::remove(out.c_str());
}
