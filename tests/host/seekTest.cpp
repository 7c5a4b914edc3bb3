// Seeking: from the landing on, a seeking run shows exactly the frames of a
// straight run that got the same keys, whichever way it got there.
#include <gtest/gtest.h>

#include <map>

#include "host/core/picture_io.h"
#include "host/core/seek.h"

using namespace host;
using machine::Time;

namespace {
Time seconds(double s) { return static_cast<Time>(s * 1e12); }

constexpr std::uint8_t kSpace = 0x39;

// A key the test presses as a user would: the make code at the first
// refresh at or after `at`, the break code 0.1 s later.
struct Press {
  double at;
  std::uint8_t code = kSpace;
};

// Sends the presses at their refreshes, through the player, as the window
// does; records every refresh it is shown.
struct User : RunHooks {
  Player& player;
  std::vector<Press> presses;
  std::vector<std::pair<Time, std::uint8_t>> due;  // sent at the first refresh at or after
  std::map<Time, std::uint64_t> frames;
  std::vector<Time> order;
  machine::Picture picture;
  std::function<void(ShowRun&)> then;  // the user's other moves, at each refresh

  User(Player& p, std::vector<Press> ps) : player(p) {
    for (const Press& k : ps) {
      due.push_back({seconds(k.at), k.code});
      due.push_back({seconds(k.at + 0.1), static_cast<std::uint8_t>(k.code | 0x80)});
    }
    std::stable_sort(due.begin(), due.end(), [](auto& a, auto& b) { return a.first < b.first; });
    onRefresh = [this](ShowRun& run) {
      Time now = run.machine().now();
      run.machine().vga().scanOut(picture);
      frames[now] = pictureHash(picture);
      order.push_back(now);
      while (!due.empty() && due.front().first <= now) {
        player.sendKey(run, due.front().second);
        due.erase(due.begin());
      }
      if (then) then(run);
    };
  }
};

struct Straight {
  std::map<Time, std::uint64_t> frames;
  RunResult result;
  std::vector<StepEvent> steps;
};

Straight straightRun(const std::vector<Press>& presses, Time until) {
  RunOptions o;
  o.until = until;
  Player p(o);
  User u(p, presses);
  p.listen(u);
  Straight s;
  s.result = p.play();
  s.frames = u.frames;
  s.steps = p.steps();
  return s;
}

// Every frame the seeking run showed from its landing on is the straight
// run's at that instant, and the landing is the first refresh at or after
// the target.
void expectSameFrom(const User& u, std::size_t landing, Time target, const Straight& s) {
  ASSERT_LT(landing, u.order.size());
  auto first = s.frames.lower_bound(target);
  ASSERT_NE(first, s.frames.end());
  EXPECT_EQ(u.order[landing], first->first);
  std::size_t compared = 0;
  for (std::size_t i = landing; i < u.order.size(); ++i) {
    auto it = s.frames.find(u.order[i]);
    ASSERT_NE(it, s.frames.end()) << "a refresh the straight run did not have at " << u.order[i];
    ASSERT_EQ(it->second, u.frames.at(u.order[i])) << "at " << machine::secondsFromPicos(u.order[i]);
    ++compared;
  }
  EXPECT_EQ(u.order.size() - landing, static_cast<std::size_t>(std::distance(first, s.frames.end())));
  EXPECT_GT(compared, 0u);
}
}  // namespace

struct SeekCase {
  const char* name;
  std::vector<Press> before;  // pressed live before the seek is asked for
  double askAt;               // the seek is asked for at the first refresh here
  double target;
  std::vector<Press> after;  // pressed after the landing
  std::vector<Press> kept;   // the keys the straight run gets
  int runs;                  // runs built: 1 for a seek forward
};

TEST(Seek, FramesFromTheLandingOnAreTheStraightRunsWithTheKeysKept) {
  const Time until = seconds(80);
  const std::vector<SeekCase> cases = {
      {"forward, a key before", {{5.0}}, 10.0, 40.0, {}, {{5.0}}, 1},
      {"forward, keys before and after", {{5.0}}, 10.0, 40.0, {{50.0}}, {{5.0}, {50.0}}, 1},
      // The key at 20 s was sent live; after the seek back it is replayed.
      {"back, a key sent live then replayed", {{20.0}}, 45.0, 25.0, {}, {{20.0}}, 2},
      // An Alt in effect A moves its frames, and a key scheduled at the
      // refresh's instant (before the retrace fires) moves them differently
      // from one sent at the refresh: replayed keys go where live ones went.
      {"back, an Alt in effect A replayed", {{5.0, 0x38}}, 9.0, 6.0, {}, {{5.0, 0x38}}, 2},
      {"back over a key: it is dropped", {{20.0}, {30.0}}, 45.0, 25.0, {{35.0}}, {{20.0}, {35.0}}, 2},
      {"back onto the refresh of a key: dropped", {{30.0}}, 45.0, 30.0, {}, {}, 2},
      {"back to the start", {{3.0}}, 12.0, 0.0, {{6.0}}, {{6.0}}, 2},
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    o.until = until;
    Player p(o);
    User u(p, c.before);
    bool asked = false;
    std::size_t landing = 0;
    u.then = [&](ShowRun& run) {
      if (asked || run.machine().now() < seconds(c.askAt)) return;
      asked = true;
      ASSERT_EQ(p.seek(seconds(c.target)), "");
      // Whatever was still to press of the first pass is never pressed.
      u.due.clear();
      for (const Press& k : c.after) {
        u.due.push_back({seconds(k.at), k.code});
        u.due.push_back({seconds(k.at + 0.1), static_cast<std::uint8_t>(k.code | 0x80)});
      }
    };
    p.onLanded = [&](ShowRun&) { landing = u.order.size(); };
    p.listen(u);
    p.play();
    ASSERT_TRUE(asked);
    EXPECT_EQ(p.runs(), c.runs);
    expectSameFrom(u, landing, seconds(c.target), straightRun(c.kept, until));
  }
}

TEST(Seek, StepsAndRefreshesAsTargets) {
  // The whole show: the last step and the last refresh are targets too.
  const Straight s = straightRun({}, machine::kNever);
  ASSERT_GE(s.steps.size(), 11u);
  const Time lastRefresh = s.frames.rbegin()->first;
  auto stepStart = [&](const char* name) {
    for (const StepEvent& e : s.steps)
      if (e.name == name) return e.at;
    ADD_FAILURE() << name;
    return Time{0};
  };
  struct Move {
    const char* name;
    double askAt;
    std::function<std::string(Player&)> move;
    Time target;
  };
  const std::vector<Move> moves = {
      {"onto a step start, back", 60.0, [&](Player& p) { return p.seek(stepStart("effect-b")); },
       stepStart("effect-b")},
      {"next step", 20.0, [](Player& p) { return p.seekNextStep() ? "" : "no next step"; }, stepStart("effect-c")},
      {"previous step: the start of the one playing", 40.0, [](Player& p) { return p.seekPreviousStep(); },
       stepStart("effect-c")},
      {"previous step: the one before, early in a step", 34.5, [](Player& p) { return p.seekPreviousStep(); },
       stepStart("effect-b")},
      {"the refresh before", 50.0, [](Player& p) { return p.seekPreviousRefresh(); }, 0},
      {"onto the last refresh", 10.0, [&](Player& p) { return p.seek(lastRefresh); }, lastRefresh},
  };
  for (const Move& mv : moves) {
    SCOPED_TRACE(mv.name);
    Player p(RunOptions{});
    User u(p, {});
    bool asked = false;
    std::size_t landing = 0;
    Time target = mv.target;
    u.then = [&](ShowRun& run) {
      if (asked || run.machine().now() < seconds(mv.askAt)) return;
      asked = true;
      if (!target) target = u.order[u.order.size() - 2];  // the refresh before this one
      ASSERT_EQ(mv.move(p), "");
    };
    p.onLanded = [&](ShowRun&) { landing = u.order.size(); };
    p.listen(u);
    RunResult r = p.play();
    ASSERT_TRUE(asked);
    expectSameFrom(u, landing, target, s);
    EXPECT_EQ(r.end, s.result.end);
    EXPECT_EQ(r.exited, s.result.exited);
  }
}

TEST(Seek, TheFirstRunStartsUnpresentedAtTheStartGiven) {
  const Straight s = straightRun({}, seconds(30));
  RunOptions o;
  o.until = seconds(30);
  Player p(o);
  User u(p, {});
  p.listen(u);
  p.play(seconds(20));
  expectSameFrom(u, 0, seconds(20), s);
  EXPECT_EQ(p.runs(), 1);
}

TEST(Seek, AFileRecordingTheRunRefusesASeekBackButNotForward) {
  RunOptions o;
  o.until = seconds(12);
  Player p(o);
  RunHooks file;
  std::size_t fileRefreshes = 0;
  file.onRefresh = [&](ShowRun&) { ++fileRefreshes; };
  User u(p, {});
  std::string back, forward;
  u.then = [&](ShowRun& run) {
    if (run.machine().now() < seconds(5) || !back.empty()) return;
    back = p.seek(seconds(1));
    forward = p.seek(seconds(8));
  };
  p.record(file);
  p.listen(u);
  p.play();
  EXPECT_NE(back, "");
  EXPECT_EQ(forward, "");
  EXPECT_EQ(p.runs(), 1);
  // The file saw every refresh; the player's listener not those skipped.
  EXPECT_GT(fileRefreshes, u.order.size() + 2 * 70);
}

TEST(Seek, NoNextStepFromTheLastOne) {
  Player p(RunOptions{});
  p.setPlan(timelineOf(RunOptions{}));
  User u(p, {});
  bool answered = false, moved = true;
  u.then = [&](ShowRun&) {
    const StepEvent* playing = p.stepPlaying();
    if (answered || !playing || playing->name != "finale") return;
    answered = true;
    moved = p.seekNextStep();
  };
  p.listen(u);
  p.play();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(moved);
}

TEST(Seek, AKeyPressedAfterASeekBackInTheSameRefreshIsPressedAtTheLanding) {
  const Time until = seconds(40);
  RunOptions o;
  o.until = until;
  Player p(o);
  User u(p, {});
  bool asked = false;
  std::size_t landing = 0;
  u.then = [&](ShowRun& run) {
    if (asked || run.machine().now() < seconds(30)) return;
    asked = true;
    ASSERT_EQ(p.seek(seconds(20)), "");
    p.pressAndRelease(run, kSpace);
  };
  p.onLanded = [&](ShowRun&) { landing = u.order.size(); };
  p.listen(u);
  p.play();
  ASSERT_TRUE(asked);
  ASSERT_EQ(p.keys().size(), 2u);
  // The straight run gets the key at the landing's refresh.
  const Straight keyless = straightRun({}, until);
  Time landedAt = keyless.frames.lower_bound(seconds(20))->first;
  EXPECT_EQ(p.keys()[0].at, landedAt);
  RunOptions so;
  so.until = until;
  Player sp(so);
  User su(sp, {});
  su.due = {{landedAt, kSpace}, {landedAt, static_cast<std::uint8_t>(kSpace | 0x80)}};
  sp.listen(su);
  Straight s;
  sp.play();
  s.frames = su.frames;
  expectSameFrom(u, landing, seconds(20), s);
  EXPECT_NE(s.frames, keyless.frames);  // the key did skip something
}
