// A termination signal to the window leaves the way ESC does.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "support/runBinary.h"

using namespace testing_support;

TEST(Signals, TermInTheWindowShutsDownLikeEsc) {
  std::string trace = tempPath("term.jsonl");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execl(SHOW386_BINARY_DIR "/show386", "show386", "--until", "60", "--trace", trace.c_str(), (char*)nullptr);
    _exit(127);
  }
  // Wait until the program has its keyboard handler in place (the window
  // paces to the wall clock, so this comes about 0.3 s in), then a little more.
  for (int i = 0; i < 200 && readFile(trace).find("\"irq-handler\",\"line\":1") == std::string::npos; ++i)
    usleep(50 * 1000);
  usleep(300 * 1000);
  kill(pid, SIGTERM);
  int raw = 0;
  waitpid(pid, &raw, 0);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  std::vector<std::string> l = lines(readFile(trace));
  ASSERT_GE(l.size(), 3u);
  EXPECT_NE(l.back().find("\"exit\""), std::string::npos);
  EXPECT_NE(l[l.size() - 2].find("\"divisor\":65536"), std::string::npos);
  std::remove(trace.c_str());
}
