// The show386 binary as scripts use it: options, errors, outputs.
#include <gtest/gtest.h>

#include "host/core/cli.h"
#include "support/runBinary.h"

using namespace testing_support;

TEST(CommandLine, BadInputIsOneLineOnStandardErrorAndStatusTwo) {
  struct Case {
    const char* args;
    const char* mentions;
  } cases[] = {
      {"--frobnicate", "--frobnicate"},
      {"--headless --until", "--until"},
      {"--headless --until -3", "--until"},
      {"--headless --until 1e3", "--until"},
      {"--headless --key 5", "--key"},
      {"--headless --key 5:f12", "f12"},
      {"--headless --key x:esc", "--key"},
      {"--headless --png-at 3", "--png-at"},
      {"--headless --trace /nonexistent-dir/t.jsonl", "/nonexistent-dir/t.jsonl"},
      {"--headless --frame-hashes /nonexistent-dir/h", "/nonexistent-dir/h"},
      {"--headless --png-at 1:/nonexistent-dir/p.png", "/nonexistent-dir/p.png"},
  };
  for (const Case& c : cases) {
    BinaryResult r = runShow386(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(lines(r.err).size(), 1u) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;  // nothing ran
  }
}

TEST(CommandLine, HelpAndVersion) {
  BinaryResult h = runShow386("--help");
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("--headless"), std::string::npos);
  BinaryResult v = runShow386("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("show386 ", 0), 0u);
}

TEST(CommandLine, NoDisplayForTheWindowNamesHeadless) {
  BinaryResult r = runShow386("", "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
}

TEST(CommandLine, SecondsAreExactPicoseconds) {
  machine::Time t = 0;
  ASSERT_TRUE(host::parseSeconds("0.5", t));
  EXPECT_EQ(t, 500'000'000'000LL);
  ASSERT_TRUE(host::parseSeconds("143.000000000001", t));
  EXPECT_EQ(t, 143'000'000'000'001LL);
  ASSERT_TRUE(host::parseSeconds("7.", t));
  EXPECT_EQ(t, 7'000'000'000'000LL);
  for (const char* bad : {"", ".", "-1", "+1", "1e3", "1.2.3", "abc", " 1", "1000001", "nan"})
    EXPECT_FALSE(host::parseSeconds(bad, t)) << bad;
}

TEST(CommandLine, ErrorsStayOnOneLineWhateverTheArgumentHolds) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--x\nnext line"},
                                        {"--until", "1\n2"},
                                        {"--key", "1:\x1b[31m"},
                                        {std::string(5000, '-')}}) {
    host::ParseResult r = host::parseCommandLine(args);
    ASSERT_FALSE(r.error.empty());
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\x1b'), std::string::npos) << r.error;
    EXPECT_LT(r.error.size(), 200u);
  }
}
