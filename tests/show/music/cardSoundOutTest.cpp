// The card from the command line: the environment it gets, what --wav
// writes, and the card's events in the trace.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/cli.h"
#include "support/runBinary.h"

using namespace testing_support;

namespace {

// Each char goes through uint8_t first; a signed char of 0x80 or more would otherwise extend its
// sign over the higher bytes. The caller makes sure that at + 3 is inside the string.
std::uint32_t le32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24;
}

// Starts after the 44-byte header and takes the samples of both channels together. Widening to int
// before abs lets -32768 count as 32768. A file with a header alone gives 0, so a silence check
// also needs a check on the size.
int peak(const std::string& wav) {
  int p = 0;
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
    std::int16_t s;
    std::memcpy(&s, wav.data() + i, 2);
    p = std::max(p, std::abs(static_cast<int>(s)));
  }
  return p;
}

// The closing quote is part of the search, so a longer event name with the same beginning does not
// match. A last line without a newline is still examined before the loop ends.
std::vector<std::string> eventsNamed(const std::string& trace, const std::string& name) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < trace.size()) {
    std::size_t end = trace.find('\n', at);
    std::string line = trace.substr(at, end - at);
    if (line.find("\"event\":\"" + name + "\"") != std::string::npos) out.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

}  // namespace

TEST(CardSoundOut, EnvironmentHoldsTheCardUnlessToldOtherwise) {
  struct Case {
    std::vector<std::string> args;
    const char* ultrasnd;  // nullptr: absent
  };
  const Case cases[] = {
      {{"--headless"}, "ULTRASND=240,3,3,5,5"},
      {{"--headless", "--no-sound"}, nullptr},
      {{"--ultrasnd", "220,1,1,11,7"}, "ULTRASND=220,1,1,11,7"},
      {{"--ultrasnd", ""}, "ULTRASND="},
  };
  for (const Case& k : cases) {
    host::ParseResult r = host::parseCommandLine(k.args);
    ASSERT_EQ(r.error, "");
    std::vector<std::string> env = host::environmentFor(r.options);
    int found = 0;
    for (const std::string& e : env) {
      // rfind from position 0 is a prefix test. For a case that expects no variable, a string
      // found here fails twice: against the empty text and in the count below.
      if (e.rfind("ULTRASND", 0) == 0) {
        ++found;
        EXPECT_EQ(e, k.ultrasnd ? k.ultrasnd : "");
      }
    }
    EXPECT_EQ(found, k.ultrasnd ? 1 : 0) << k.args.back();
    EXPECT_GT(env.size(), 1u);  // the usual strings stay
  }
  EXPECT_NE(host::parseCommandLine({"--no-sound", "--ultrasnd", "240,3,3,5,5"}).error, "");
  EXPECT_NE(host::parseCommandLine({"--wav"}).error, "");
  BinaryResult bad = runShow386("--headless --wav /nonexistent-dir/s.wav");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("/nonexistent-dir/s.wav"), std::string::npos);
}

TEST(CardSoundOut, WavHoldsEverythingTheCardPlayedAndTheTraceShowsTheCard) {
  std::string wav = tempPath("sound.wav"), trace = tempPath("sound.jsonl");
  ASSERT_EQ(runShow386("--headless --until 12 --wav " + wav + " --trace " + trace).status, 0);
  std::string w = readFile(wav);
  ASSERT_GE(w.size(), 44u);
  EXPECT_EQ(w.substr(0, 4), "RIFF");
  EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
  // Each 32-bit read covers two 16-bit header fields: the format tag in the low half and the
  // channel count in the high half. The read at 32 likewise has the bits per sample on top.
  EXPECT_EQ(le32(w, 20) & 0xFFFF, 1u);  // PCM
  EXPECT_EQ(le32(w, 20) >> 16, 2u);     // stereo
  EXPECT_EQ(le32(w, 24), 44100u);
  EXPECT_EQ(le32(w, 32) >> 16, 16u);      // bits
  EXPECT_EQ(le32(w, 40), w.size() - 44);  // data size patched in
  // The RIFF size leaves out its own 8 leading bytes. Below, a frame is 4 bytes, two channels of
  // 16 bits, so 12 s make 529,200 frames.
  EXPECT_EQ(le32(w, 4), w.size() - 8);
  // From power-on to the stop at 12 s, one frame per 1/44100 s.
  EXPECT_NEAR(static_cast<double>(w.size() - 44) / 4, 12 * 44100.0, 2.0);

  std::string t = readFile(trace);
  std::vector<std::string> irq = eventsNamed(t, "card-irq");
  ASSERT_EQ(irq.size(), 1u);
  EXPECT_NE(irq[0].find("\"line\":5"), std::string::npos) << irq[0];
  std::vector<std::string> resets = eventsNamed(t, "card-reset");
  ASSERT_GE(resets.size(), 2u);
  EXPECT_NE(resets.front().find("\"value\":0"), std::string::npos);

  // The song is heard, without reaching the clamp.
  int p = peak(w);
  EXPECT_GT(p, 2000);
  EXPECT_LT(p, 32767);
  std::remove(wav.c_str());
  std::remove(trace.c_str());
}

// Covers both ways to find no card: no variable at all, and one naming port 220 while the default
// card is at 240. Esc at 7 s comes before the 8 s limit, and the trace must then show an exit with
// status 0.
TEST(CardSoundOut, NoSoundOrACardElsewhereRunsSilentToTheEnd) {
  for (const char* opt : {"--no-sound", "--ultrasnd 220,1,1,11,7"}) {
    std::string wav = tempPath("silent.wav"), trace = tempPath("silent.jsonl");
    BinaryResult r =
        runShow386(std::string("--headless --until 8 --key 7:esc ") + opt + " --wav " + wav + " --trace " + trace);
    EXPECT_EQ(r.status, 0) << opt;
    std::string w = readFile(wav);
    // More than one second of audio, 4 bytes for each of 44,100 frames, so the zero peak below
    // comes from real samples and not from an empty file.
    EXPECT_GT(w.size(), 44u + 4u * 44100u) << opt;
    EXPECT_EQ(peak(w), 0) << opt;
    std::string t = readFile(trace);
    EXPECT_NE(t.find("\"event\":\"exit\",\"status\":0"), std::string::npos) << opt;
    std::remove(wav.c_str());
    std::remove(trace.c_str());
  }
}
