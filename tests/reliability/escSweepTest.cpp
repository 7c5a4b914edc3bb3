// ESC at a few hundred instants over the whole show: every run must leave at
// once and leave the machine as DOS needs it, whatever it was doing.
#include <gtest/gtest.h>

#include <algorithm>

#include "reliability/probe.h"
#include "support/runBinary.h"

using namespace reliability;
using machine::picosFromMicros;
using machine::picosFromMillis;

namespace {

// The keyboard handler cannot run while interrupts are off; the longest
// such stretch is the timer measurement, two refreshes.
constexpr Time kLongestDeafness = picosFromMillis(36);

struct SweepFigures {
  int tried = 0, passed = 0;
  Time slowestSeen = 0, slowestExit = 0;
};

Time keyboardInstalled(const Probe& base) {
  for (const SeenEvent& e : base.events)
    if (e.name == "irq-handler" && e.a == 1) return e.t;
  return -1;
}

// The events up to `until` are the undisturbed run's, to the picosecond.
bool sameUntil(const Probe& base, const Probe& p, Time until) {
  std::size_t i = 0;
  for (; i < base.events.size() && base.events[i].t < until; ++i) {
    if (i >= p.events.size()) return false;
    const SeenEvent &a = base.events[i], &b = p.events[i];
    if (a.t != b.t || a.name != b.name || a.a != b.a || a.b != b.b) return false;
  }
  return true;
}

testing::AssertionResult leftAtOnce(const Probe& base, Time at, const Probe& p, SweepFigures& f) {
  auto fail = [&](const std::string& why) {
    return testing::AssertionFailure() << "ESC at " << secondsText(at) << ": " << why;
  };
  if (!p.result.exited || p.result.status != 0)
    return fail("status " + std::to_string(p.result.status) + (p.result.exited ? "" : ", never exited"));
  auto seen = std::find_if(p.escSeen.begin(), p.escSeen.end(), [&](Time t) { return t >= at; });
  if (seen == p.escSeen.end()) return fail("the keyboard handler never saw the key");
  Time s = *seen;
  f.slowestSeen = std::max(f.slowestSeen, s - at);
  if (s - at > kLongestDeafness) return fail("seen only " + secondsText(s - at) + " later");
  Time exitDelay = p.result.end - s;
  f.slowestExit = std::max(f.slowestExit, exitDelay);
  if (exitDelay >= refreshPeriodAt(base, s)) return fail("left " + secondsText(exitDelay) + " after seeing it");
  if (!sameUntil(base, p, at)) return fail("the run before the key differs from the one without it");

  // Nothing of the show happens once the key is seen: only the shutdown.
  std::vector<std::string> after;
  for (const SeenEvent& e : p.events)
    if (e.t >= s) after.push_back(e.name + " " + std::to_string(e.a) + " " + std::to_string(e.b));
  std::vector<std::string> shutdown = {"video-mode 3 -1", "irq-handler 0 -1", "timer 3 65536", "exit 0 -1"};
  if (after != shutdown) {
    std::string got;
    for (const std::string& a : after) got += "[" + a + "] ";
    return fail("after the key: " + got);
  }
  if (p.cardResets.empty() || p.cardResets.back().a != 0 || p.cardResets.back().t < s)
    return fail("the card was not put in reset");
  if (!p.voicesQuiet) return fail("a voice or a ramp still runs");
  if (!p.cardLineMasked) return fail("the card's line is open");
  if (p.videoMode != 3) return fail("video mode " + std::to_string(p.videoMode));
  if (p.timerMode != 3 || p.timerDivisor != 65536)
    return fail("timer mode " + std::to_string(p.timerMode) + " divisor " + std::to_string(p.timerDivisor));
  if (!p.firmwareHandlers) return fail("an interrupt handler was not handed back");
  if (base.console.rfind(p.console, 0) != 0) return fail("printed '" + p.console + "'");
  return testing::AssertionSuccess();
}

// Instants in [from, to): a spread over the range plus the moments around
// each change the undisturbed run makes there (mode sets, the timer
// measurement with interrupts off, handler installs), where a way out is
// most likely to find something half done.
std::vector<Time> instantsIn(const Probe& base, Time from, Time to, int spread, std::uint32_t seed) {
  std::vector<Time> v = spreadInstants(from, to, spread, seed);
  for (const SeenEvent& e : base.events) {
    for (Time t : {e.t - picosFromMillis(7), e.t - picosFromMicros(1), e.t + picosFromMicros(3)})
      if (t >= from && t < to) v.push_back(t);
  }
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return scaled(v);
}

void sweep(Time from, Time to, int spread, std::uint32_t seed, const char* what) {
  const Probe& base = undisturbedRun();
  ASSERT_EQ(base.stepEnds().size(), static_cast<std::size_t>(kStepCount));
  SweepFigures f;
  for (Time at : instantsIn(base, from, to, spread, seed)) {
    Probe p = runProbed({{at, 0x01}, {at + picosFromMillis(80), 0x81}});
    testing::AssertionResult r = leftAtOnce(base, at, p, f);
    ++f.tried;
    if (r) ++f.passed;
    EXPECT_TRUE(r);
  }
  std::printf("ESC sweep, %s: %d of %d instants passed; seen at most %s after the key, left at most %s after\n", what,
              f.passed, f.tried, secondsText(f.slowestSeen).c_str(), secondsText(f.slowestExit).c_str());
}

Time end(int step) { return undisturbedRun().stepEnds()[step]; }

}  // namespace

TEST(EscSweep, StartUpAndEffectA) {
  const Probe& base = undisturbedRun();
  Time installed = keyboardInstalled(base);
  ASSERT_GT(installed, 0);
  // Dense over the loader line and the music's loading, then over effect A.
  sweep(installed + picosFromMicros(1), end(kStartUp) + picosFromMillis(60), 20, 1, "start-up");
  sweep(end(kStartUp) + picosFromMillis(60), end(kEffectA), 30, 2, "effect A");
}

TEST(EscSweep, CreditsPageAndEffectB) { sweep(end(kEffectA), end(kEffectB), 45, 3, "credits page and effect B"); }

TEST(EscSweep, EffectCAndNewsPage) { sweep(end(kEffectB), end(kNews), 45, 4, "effect C and the news page"); }

TEST(EscSweep, EffectsDAndE) { sweep(end(kNews), end(kEffectE), 45, 5, "effects D and E"); }

TEST(EscSweep, EffectFClosingPageAndFinale) {
  sweep(end(kEffectE), end(kClosing), 35, 6, "effect F and the closing page");
  sweep(end(kClosing), undisturbedRun().finaleEnd, 20, 7, "finale");
}

// Held ESC repeats its press; a press during the shutdown itself, the
// final one included, changes nothing, and the release alone is no abort.
TEST(EscSweep, RepeatsAndPressesDuringTheShutdown) {
  const Probe& base = undisturbedRun();
  SweepFigures f;
  for (Time at :
       {end(kStartUp) + picosFromMillis(30), end(kNews) + picosFromMillis(2), end(kEffectF) - picosFromMillis(5)}) {
    std::vector<Stroke> held;
    for (int i = 0; i < 8; ++i) held.push_back({at + i * picosFromMillis(3), 0x01});
    held.push_back({at + picosFromMillis(40), 0x81});
    Probe p = runProbed(held);
    EXPECT_TRUE(leftAtOnce(base, at, p, f));
  }

  // The program's own shutdown at the end: the mode set is under way.
  for (Time at :
       {base.finaleEnd + picosFromMillis(1), base.finaleEnd + picosFromMillis(5), end(kFinale) - picosFromMicros(40)}) {
    Probe p = runProbed({{at, 0x01}, {at + picosFromMicros(600), 0x01}});
    EXPECT_TRUE(p.result.exited);
    EXPECT_EQ(p.result.status, 0);
    EXPECT_EQ(p.eventKinds(), base.eventKinds()) << secondsText(at);
    EXPECT_LT(std::llabs(p.result.end - base.result.end), picosFromMillis(1)) << secondsText(at);
    EXPECT_EQ(p.videoMode, 3);
    EXPECT_TRUE(p.firmwareHandlers);
  }

  Probe released = runProbed({{end(kEffectB) + picosFromMillis(500), 0x81}});
  EXPECT_EQ(released.eventKinds(), base.eventKinds());
  EXPECT_EQ(released.keysQueued, 0u);
}

// The binary adds nothing of its own to what the program prints, on either
// stream, when ESC ends the show early or late.
TEST(EscSweep, TheBinaryPrintsOnlyWhatTheProgramPrints) {
  for (const char* at : {"0.300004", "50", "142.5"}) {
    testing_support::BinaryResult r = testing_support::runShow386(std::string("--headless --key ") + at + ":esc");
    EXPECT_EQ(r.status, 0) << at;
    EXPECT_EQ(r.out, "kvup [.]o") << at;
    EXPECT_EQ(r.err, "") << at;
  }
}
