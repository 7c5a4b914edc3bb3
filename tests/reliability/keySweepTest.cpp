// Ordinary keys at a few hundred instants, and held keys: each press ends
// exactly one effect or page (the one running, or the next that polls when
// none does), the rest of the show follows in full and the program ends as
// it always does.
#include <gtest/gtest.h>

#include <algorithm>

#include "reliability/probe.h"

using namespace reliability;
using machine::picosFromMicros;
using machine::picosFromMillis;

namespace {

// Steps after an ended one keep their length to within this much: they
// count refreshes, but their phase against the retrace may move.
constexpr Time kSlack = picosFromMillis(50);
// A key ends a step that polls this soon after it came: the rest of the
// frame, the next poll, the return and the set-up of what follows.
constexpr Time kAnswer = picosFromMillis(75);

int stepAt(const std::vector<Time>& ends, Time t) {
  for (int k = 0; k < kStepCount; ++k)
    if (t < ends[k]) return k;
  return kFinale;
}

int nextPolling(int step) {
  while (step < kStepCount && !skippable(step)) ++step;
  return step;  // kStepCount: nothing polls any more
}

std::vector<Time> lengths(const std::vector<Time>& ends, Time start) {
  std::vector<Time> v;
  for (Time e : ends) {
    v.push_back(e - start);
    start = e;
  }
  return v;
}

struct Figures {
  int tried = 0, passed = 0;
  Time slowest = 0;
};

// The machine as DOS needs it after an ordinary end.
testing::AssertionResult endedNormally(const Probe& base, const Probe& p) {
  if (!p.result.exited || p.result.status != 0) return testing::AssertionFailure() << "no normal exit";
  if (p.eventKinds() != base.eventKinds()) return testing::AssertionFailure() << "a step was left out or repeated";
  if (p.videoMode != 3 || p.timerMode != 3 || p.timerDivisor != 65536 || !p.firmwareHandlers || !p.voicesQuiet ||
      !p.cardLineMasked)
    return testing::AssertionFailure() << "the machine was not put back";
  if (p.console != base.console) return testing::AssertionFailure() << "printed '" << p.console << "'";
  return testing::AssertionSuccess();
}

// Which steps a run ended early, against the run without keys.
std::vector<int> shortenedSteps(const Probe& base, const Probe& p, std::string& why) {
  std::vector<Time> be = base.stepEnds(), pe = p.stepEnds();
  std::vector<Time> bl = lengths(be, 0), pl = lengths(pe, 0);
  std::vector<int> shortened;
  for (int k = 0; k < kStepCount; ++k) {
    Time d = pl[k] - bl[k];
    if (d < -kSlack) {
      shortened.push_back(k);
    } else if (d > kSlack) {
      why += std::string(stepName(k)) + " grew by " + secondsText(d) + "; ";
    }
  }
  return shortened;
}

std::string names(const std::vector<int>& steps) {
  std::string s;
  for (int k : steps) s += std::string(stepName(k)) + ", ";
  return s.empty() ? "none" : s;
}

// When each step that polls first answers a key: its end in a run where the
// key already waits as the step begins. That is after its set-up, or for
// effect B after its blink, which polls nothing.
Time firstAnswer(int step) {
  static Time cache[kStepCount] = {};
  if (cache[step] == 0) {
    Time start = step == 0 ? 0 : undisturbedRun().stepEnds()[step - 1];
    Probe p = runProbed({{start + picosFromMicros(1), 0x39}, {start + picosFromMillis(90), 0xB9}});
    std::vector<Time> ends = p.stepEnds();
    cache[step] = ends.size() == kStepCount ? ends[step] : -1;
    std::printf("a key waiting as %s begins ends it %s later\n", stepName(step),
                secondsText(cache[step] - start).c_str());
  }
  return cache[step];
}

testing::AssertionResult oneStepEnded(const Probe& base, Time at, const Probe& p, Figures& f) {
  auto fail = [&](const std::string& why) {
    return testing::AssertionFailure() << "key at " << secondsText(at) << ": " << why;
  };
  if (testing::AssertionResult r = endedNormally(base, p); !r) return fail(r.message());
  std::vector<Time> be = base.stepEnds(), pe = p.stepEnds();
  if (pe.size() != be.size()) return fail("the steps could not be found");
  int running = stepAt(be, at);
  for (int k = 0; k < running; ++k)
    if (pe[k] != be[k]) return fail(std::string(stepName(k)) + " ended differently before the key");
  std::string why;
  std::vector<int> shortened = shortenedSteps(base, p, why);
  if (!why.empty()) return fail(why);

  int taker = nextPolling(running);
  // A key in the last frames of a step may come after its last poll; then
  // the next step that polls takes it at its first frame, and when nothing
  // polls any more it stays in the queue.
  bool late = taker < kStepCount && be[taker] - at < kSlack;
  if (late) taker = nextPolling(taker + 1);
  if (taker == kStepCount) {
    if (!shortened.empty()) return fail("ended " + names(shortened));
    if (p.keysQueued != 1 && !(late && p.keysQueued == 0))
      return fail(std::to_string(p.keysQueued) + " keys left queued, want 1");
    return testing::AssertionSuccess();
  }
  if (p.keysQueued != 0) return fail("the key was left in the queue");
  bool ok = shortened == std::vector<int>{taker} || (late && shortened.empty());
  if (!ok) return fail("running " + std::string(stepName(running)) + ", ended " + names(shortened));
  if (!shortened.empty()) {
    Time first = firstAnswer(taker);
    Time answer = pe[taker] - std::max(at, first);
    f.slowest = std::max(f.slowest, answer);
    if (pe[taker] < first - kSlack) return fail(std::string(stepName(taker)) + " ended before it polls");
    if (answer > kAnswer) return fail(std::string(stepName(taker)) + " ended only " + secondsText(answer) + " later");
  }
  return testing::AssertionSuccess();
}

// A few ordinary keys in turn: space, enter, a, 1, tab.
std::uint8_t keyFor(int i) {
  static const std::uint8_t codes[] = {0x39, 0x1C, 0x1E, 0x02, 0x0F};
  return codes[i % 5];
}

void sweep(Time from, Time to, int spread, std::uint32_t seed, const char* what) {
  const Probe& base = undisturbedRun();
  std::vector<Time> ends = base.stepEnds();
  ASSERT_EQ(ends.size(), static_cast<std::size_t>(kStepCount));
  std::vector<Time> instants = spreadInstants(from, to, spread, seed);
  // Either side of every step's end.
  for (Time e : ends)
    for (Time t : {e - picosFromMillis(3), e + picosFromMicros(2)})
      if (t >= from && t < to) instants.push_back(t);
  std::sort(instants.begin(), instants.end());
  Figures f;
  int i = 0;
  for (Time at : scaled(instants)) {
    std::uint8_t code = keyFor(i++);
    Probe p = runProbed({{at, code}, {at + picosFromMillis(90), static_cast<std::uint8_t>(code | 0x80)}});
    testing::AssertionResult r = oneStepEnded(base, at, p, f);
    ++f.tried;
    if (r) ++f.passed;
    EXPECT_TRUE(r);
  }
  std::printf("key sweep, %s: %d of %d instants passed; a step ended at most %s after its key\n", what, f.passed,
              f.tried, secondsText(f.slowest).c_str());
}

Time end(int step) { return undisturbedRun().stepEnds()[step]; }

}  // namespace

TEST(KeySweep, StartUpEffectAAndCreditsPage) {
  const Probe& base = undisturbedRun();
  Time installed = base.events.at(0).t;  // the keyboard handler, first of all
  sweep(installed + picosFromMicros(1), end(kCredits), 40, 11, "start-up, effect A and the credits page");
}

TEST(KeySweep, EffectBAndEffectC) { sweep(end(kCredits), end(kEffectC), 40, 12, "effects B and C"); }

TEST(KeySweep, NewsPageAndEffectsDAndE) { sweep(end(kEffectC), end(kEffectE), 40, 13, "news page, effects D and E"); }

TEST(KeySweep, EffectFClosingPageAndFinale) {
  sweep(end(kEffectE), undisturbedRun().finaleEnd, 40, 14, "effect F, the closing page and the finale");
}

// Effect C runs its whole course whatever is pressed; the key then ends the
// news page at its first frame.
TEST(KeySweep, EffectCRunsToItsEndAndTheNewsPageTakesTheKey) {
  const Probe& base = undisturbedRun();
  Time at = end(kEffectB) + (end(kEffectC) - end(kEffectB)) / 3;
  Probe p = runProbed({{at, 0x39}, {at + picosFromMillis(90), 0xB9}});
  ASSERT_TRUE(endedNormally(base, p));
  std::vector<Time> pe = p.stepEnds();
  EXPECT_EQ(p.newsStart, base.newsStart);
  EXPECT_LE(pe[kNews] - pe[kEffectC], 3 * refreshPeriodAt(base, base.newsStart));
}

// Auto-repeat: a held key sends its press again, first after half a second,
// then about eleven times a second, and every press ends one more step.
// Presses that arrive while nothing polls wait in the queue and end the
// steps that follow, one each, at their first frames.
TEST(HeldKeys, EveryRepeatEndsOneMoreStep) {
  const Probe& base = undisturbedRun();
  struct Case {
    const char* what;
    Time from;
    int presses;
    std::vector<int> ended;
    std::size_t leftQueued;
  } cases[] = {
      // The third press comes during effect B's blink and waits for its end.
      {"held through effect A", end(kStartUp) + picosFromMillis(900), 3, {kEffectA, kCredits, kEffectB}, 0},
      {"held during effect C", end(kEffectB) + picosFromMillis(2000), 4, {kNews, kEffectD, kEffectE, kEffectF}, 0},
      {"held over the closing page into the finale", end(kClosing) - picosFromMillis(200), 4, {kClosing}, 3},
  };
  for (const Case& c : cases) {
    std::vector<Stroke> strokes;
    Time at = c.from;
    for (int i = 0; i < c.presses; ++i) {
      strokes.push_back({at, 0x1E});
      at += i == 0 ? picosFromMillis(500) : picosFromMillis(91);
    }
    strokes.push_back({at, 0x9E});
    Probe p = runProbed(strokes);
    ASSERT_TRUE(endedNormally(base, p)) << c.what;
    std::string why;
    EXPECT_EQ(names(shortenedSteps(base, p, why)), names(c.ended)) << c.what;
    EXPECT_EQ(why, "") << c.what;
    EXPECT_EQ(p.keysQueued, c.leftQueued) << c.what;
  }
}
