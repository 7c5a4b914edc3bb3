// A termination signal to the window leaves the way ESC does.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "support/runBinary.h"

using namespace testing_support;

TEST(Signals, TermInTheWindowShutsDownLikeEsc) {
  std::string trace = tempPath("term.jsonl");
  std::string out = tempPath("term.out");
  pid_t pid = startWindowedShow386({"--until", "60", "--trace", trace}, out);
  ASSERT_GE(pid, 0);
  // Wait until the program has its keyboard handler in place (the window
  // paces to the wall clock, so this comes about 0.3 s in), then a little more.
  for (int i = 0; i < 200 && readFile(trace).find("\"irq-handler\",\"line\":1") == std::string::npos; ++i)
    usleep(50 * 1000);
  usleep(300 * 1000);
  EXPECT_EQ(signalAndWait(pid, SIGTERM), 0);
  std::vector<std::string> l = lines(readFile(trace));
  ASSERT_GE(l.size(), 3u);
  EXPECT_NE(l.back().find("\"exit\""), std::string::npos);
  EXPECT_NE(l[l.size() - 2].find("\"divisor\":65536"), std::string::npos);
  std::remove(trace.c_str());
  std::remove(out.c_str());
}
