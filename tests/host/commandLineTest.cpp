// The show386 binary as scripts use it: options, errors, outputs.
#include <gtest/gtest.h>

#include "host/core/cli.h"
#include "support/runBinary.h"

using namespace testing_support;

// Runs the real binary for each row. The mentioned text is what the user needs to find the
// mistake: the option, the key, the step or the path. Standard output must stay empty, so a script
// never takes an error for a result.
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
      {"--seek no-such-step", "no-such-step"},
      {"--seek Effect-D", "--seek"},
      {"--seek effect-d --until 30", "effect-d"},  // not begun by then
      {"--list-steps --wav /tmp/x.wav", "--list-steps"},
  };
  for (const Case& c : cases) {
    BinaryResult r = runShow386(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(lines(r.err).size(), 1u) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;  // nothing ran
  }
}

// Calls the parser in this process instead of starting the binary, so a row can hold an empty
// argument or a lone dash without any shell quoting.
TEST(CommandLine, ConventionsOfTheTable) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // a part of the error line; "" for a good command line
  } cases[] = {
      {{"--until=5"}, ""},
      {{"--until", "5"}, ""},
      {{"--png-at=1:a=b.png"}, ""},  // only the first = splits
      {{"--headless", "--"}, ""},
      {{"-h"}, ""},
      {{"--wav", "-"}, ""},
      {{"--key", "1:a", "--key=2:b"}, ""},
      {{"--headless", "--", "--until"}, "'--until' is not an option"},
      {{"show.exe"}, "'show.exe' is not an option"},
      {{"-"}, "'-' is not an option"},
      {{"--headless=yes"}, "--headless takes no value"},
      {{"--until="}, "--until wants seconds"},
      {{"--until", "1", "--until", "2"}, "--until is given twice"},
      {{"--wav", "a.wav", "--wav=b.wav"}, "--wav is given twice"},
      {{"--hea"}, "unknown option '--hea'"},
      {{"--frame-hashes", ""}, "--frame-hashes wants a file name"},
      {{"--trace="}, "--trace wants a file name"},
      {{"--png-at", "1:"}, "--png-at wants SECONDS:FILE"},
      {{"--headless", "--seek", "5"}, "--seek has an effect only in the window"},
      {{"--headless", "--scale", "2"}, "--scale has an effect only in the window"},
      {{"--contact-sheet", "s.png", "--wav", "w.wav"}, "--wav has no effect with --contact-sheet"},
      {{"--contact-sheet", "s.png", "--until", "3"}, "--until has no effect with --contact-sheet"},
      {{"--contact-sheet", "s.png", "--headless", "--no-sound"}, ""},
      {{"--headless", "--until", "1", "--png-at", "200:late.png"}, "--png-at 200 comes after --until 1"},
      {{"--headless", "--until", "1", "--png-at", "1:edge.png"}, ""},
      {{"--headless", "--until", "1", "--key", "1.5:a"}, "--key at 1.5 comes after --until 1"},
      {{"--until", "1", "--seek", "2"}, "--seek 2 goes past --until 1"},
  };
  for (const Case& c : cases) {
    host::ParseResult r = host::parseCommandLine(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    // An empty expected text has to be handled apart: find("") succeeds in every string, so the
    // other branch would accept any error at all for a command line that should be good.
    if (*c.error == 0) {
      EXPECT_EQ(r.error, "") << shown;
    } else {
      EXPECT_NE(r.error.find(c.error), std::string::npos) << shown << "gave: " << r.error;
    }
  }
  // The table checks only the error text, so this looks at the parsed values. The first = ends the
  // option name and the colon ends the time, which leaves a=b.png whole as the path; 2 seconds
  // become 2 * kPicosPerSecond.
  host::ParseResult eq = host::parseCommandLine({"--png-at=1.5:a=b.png", "--until=2"});
  ASSERT_EQ(eq.options.pngs.size(), 1u);
  EXPECT_EQ(eq.options.pngs[0].path, "a=b.png");
  EXPECT_EQ(eq.options.until, 2 * machine::kPicosPerSecond);
}

// Ties the help text, the option table and the parser together: an option added to the table must
// appear in the help with its argument and be known to the parser.
TEST(CommandLine, HelpIsMadeFromTheTableWithin79Columns) {
  std::string help = host::usageText();
  for (const std::string& line : lines(help)) EXPECT_LE(line.size(), 79u) << line;
  for (const host::OptionSpec& s : host::optionTable()) {
    EXPECT_EQ(std::string(s.name).rfind("--", 0), 0u) << s.name;
    std::string head = std::string(s.name) + (s.argument ? std::string(" ") + s.argument : "");
    EXPECT_NE(help.find(head), std::string::npos) << head;
    // The name is given alone, so an option that wants a value may well report an error here. Only
    // the word "unknown" counts as a failure.
    EXPECT_EQ(host::parseCommandLine({s.name}).error.find("unknown"), std::string::npos) << s.name;
  }
}

// Writes a time as text and parses it again; no picosecond may be lost. 143'000'000'000'001 is 143
// seconds and one picosecond, so its text needs all twelve decimals.
TEST(CommandLine, SecondsReadBackExactly) {
  for (machine::Time t : std::vector<machine::Time>{0, 1, 500'000'000'000LL, 143'000'000'000'001LL,
                                                    12 * machine::kPicosPerSecond, 98'765'432'101'234LL}) {
    // Starts at a value that is not among the times tested, so a parser that reports success
    // without storing a result is caught.
    machine::Time back = -1;
    ASSERT_TRUE(host::parseSeconds(host::secondsText(t), back)) << host::secondsText(t);
    EXPECT_EQ(back, t) << host::secondsText(t);
  }
  EXPECT_EQ(host::secondsText(12 * machine::kPicosPerSecond), "12");
  EXPECT_EQ(host::secondsText(500'000'000'000LL), "0.5");
}

TEST(CommandLine, HelpAndVersion) {
  BinaryResult h = runShow386("--help");
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("--headless"), std::string::npos);
  BinaryResult v = runShow386("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("show386 ", 0), 0u);
  // Help to a full device is no success.
  std::string err = tempPath("help-full.err");
  // Writes to /dev/full fail with "No space left on device". Standard error goes to a file so that
  // the message can be read back, and WEXITSTATUS takes the exit status out of what system
  // returns.
  int raw = std::system((SHOW386_BINARY_DIR "/show386 --help >/dev/full 2>" + err).c_str());
  EXPECT_EQ(WEXITSTATUS(raw), 2);
  EXPECT_NE(readFile(err).find("No space left"), std::string::npos) << readFile(err);
  std::remove(err.c_str());
}

TEST(CommandLine, NoDisplayForTheWindowNamesHeadless) {
  // With both display variables unset and SDL held to its x11 driver, the window cannot open even
  // when the test runs on a desktop.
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
  // Signs, exponents, leading blanks and a bare point are refused, although strtod would take
  // several of them. 1000001 is well formed and is refused too, so there is an upper bound as well
  // as a syntax.
  for (const char* bad : {"", ".", "-1", "+1", "1e3", "1.2.3", "abc", " 1", "1000001", "nan"})
    EXPECT_FALSE(host::parseSeconds(bad, t)) << bad;
}

// The arguments hold a newline, an escape character or 5000 dashes. An error that quotes them must
// drop or replace the control characters and shorten the text, or it would break the one-line rule
// or reach the terminal as a command.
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

// Builds the expected listing from the trace of a headless run with the same keys, then compares
// it with --list-steps line by line. Both runs need the same key presses, since these may move the
// steps.
TEST(CommandLine, ListStepsGivesTheStepsOfTheTraceAndSeekFindsThem) {
  std::string trace = tempPath("steps.jsonl");
  // The second string ends in a space because the next option is appended to it directly.
  for (const char* keys : {"", "--key 3:space --key 20:space "}) {
    SCOPED_TRACE(keys);
    BinaryResult list = runShow386(std::string(keys) + "--list-steps");
    ASSERT_EQ(list.status, 0) << list.err;
    ASSERT_EQ(runShow386(std::string("--headless ") + keys + "--trace " + trace).status, 0);
    std::vector<std::string> expected;
    for (const std::string& l : lines(readFile(trace))) {
      auto at = l.find("\"event\":\"step\"");
      if (at == std::string::npos) continue;
      // The number is read from the sixth character on, and stod stops at the first character that
      // cannot belong to it. This relies on the time being the first field of the record, behind a
      // prefix of five characters.
      double t = std::stod(l.substr(5));
      // Eight is the length of the searched text from the quote before name to the quote that
      // opens the value; the next quote ends the name.
      std::string name = l.substr(l.find("\"name\":\"") + 8);
      name = name.substr(0, name.find('"'));
      char line[96];
      // The layout must match the program's exactly: 3.5 becomes 3.500000 with three blanks before
      // it, then two blanks and the name.
      std::snprintf(line, sizeof line, "%11.6f  %s", t, name.c_str());
      expected.push_back(line);
    }
    EXPECT_EQ(lines(list.out), expected);
    // Also keeps two empty lists from passing as equal, and holds the number of steps the same
    // with and without keys.
    EXPECT_EQ(expected.size(), 11u);
  }
  std::remove(trace.c_str());

  // The window lands on the step's first refresh with the straight run's frames.
  std::string seek = tempPath("seek-step.hashes"), straight = tempPath("straight-step.hashes");
  // SDL's dummy drivers let the window run without a screen or sound card. The two hash files are
  // compared whole, so the refreshes before the step must be there as well, not just those from
  // the landing on.
  BinaryResult w =
      runShow386("--seek effect-b --until 19 --frame-hashes " + seek, "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy");
  ASSERT_EQ(w.status, 0) << w.err;
  ASSERT_EQ(runShow386("--headless --until 19 --frame-hashes " + straight).status, 0);
  EXPECT_EQ(readFile(seek), readFile(straight));
  std::remove(seek.c_str());
  std::remove(straight.c_str());
}
