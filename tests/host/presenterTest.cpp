// Presentation by time, on a simulated display and sound device: the wall
// clock moves only when the presenter waits for a refresh, so every figure
// is exact and the test takes no real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/core/cli.h"
#include "host/core/display.h"
#include "host/core/presenter.h"

namespace {

struct SimScreen : host::LiveScreen {
  double hz = 60;
  double wall = 0;
  double jitter = 0;  // wake-ups late by up to this, in a fixed pattern
  int ticks = 0;
  struct Seen {
    double wall;
    machine::Time at;
  };
  std::vector<Seen> seen;
  const host::LivePresenter* presenter = nullptr;

  double wallNow() override { return wall; }
  double refreshPeriod() override { return 1.0 / hz; }
  double awaitRefresh() override {
    ++ticks;
    wall = ticks / hz + jitter * ((ticks * 7) % 5) / 4.0;
    return wall;
  }
  double show(const machine::Picture&, bool) override {
    seen.push_back({wall, presenter->shownAt()});
    return wall;
  }
  void poll(host::ShowRun&) override {}
  double cpuSeconds() override { return -1; }
};

// Plays at 44.1 kHz from the first sample on, a 512-frame buffer behind.
struct SimSpeaker : host::LiveSpeaker {
  SimScreen* screen;
  double queued = 0;
  double start = -1;
  bool accepting = true;
  bool play(const std::vector<std::int16_t>& s) override {
    if (!accepting) return false;
    if (start < 0) start = screen->wall;
    queued += static_cast<double>(s.size() / 2);
    return true;
  }
  double framesHeard(double wall) override {
    if (start < 0) return -INFINITY;
    return std::min(queued, (wall - start) * 44100.0 - 512);
  }
};

struct Live : host::RunListener {
  host::LivePresenter presenter;
  explicit Live(host::LiveScreen& s, host::LiveSpeaker* sp) : presenter(s, sp) {}
  bool wantsSound() const override { return true; }
  void sound(host::ShowRun& r, const std::vector<std::int16_t>& s) override { presenter.sound(r, s); }
  void refresh(host::ShowRun& r) override {
    presenter.picture(r);
    presenter.pace(r);
  }
  void finished(host::ShowRun& r, const host::RunResult&) override { presenter.drain(r); }
};

struct Outcome {
  host::PresentStats stats;
  std::uint64_t refreshes;
  std::vector<SimScreen::Seen> seen;
};

Outcome play(double hz, bool withSound, double seconds, double jitter = 0) {
  host::RunOptions o;
  o.platform.environment = host::environmentFor(host::Options{});
  o.until = static_cast<machine::Time>(seconds * 1e12);
  SimScreen screen;
  screen.hz = hz;
  screen.jitter = jitter;
  SimSpeaker speaker;
  speaker.screen = &screen;
  Live live(screen, withSound ? &speaker : nullptr);
  screen.presenter = &live.presenter;
  host::ShowRun run(o);
  run.listen(live);
  std::uint64_t refreshes = run.run().refreshes;
  return {live.presenter.stats(), refreshes, screen.seen};
}

}  // namespace

TEST(Presenter, SixtyHertzDropsEvenlySpacedPicturesNeverTwoInARow) {
  for (bool sound : {true, false}) {
    SCOPED_TRACE(sound ? "with sound" : "wall clock");
    Outcome r = play(60, sound, 6, 0.002);
    const host::PresentStats& s = r.stats;
    // About six seconds at 60 Hz, one in seven of the 70 Hz pictures left out.
    EXPECT_NEAR(static_cast<double>(s.presented), 6 * 60, 12);
    EXPECT_NEAR(static_cast<double>(s.dropped), 6 * 10, 8);
    EXPECT_EQ(s.presented + s.dropped, r.refreshes);
    EXPECT_EQ(s.longestDropRun, 1u);
    EXPECT_EQ(s.outOfOrder, 0u);
    EXPECT_LT(std::fabs(s.offsetMean), 0.005);
    EXPECT_LT(std::fabs(s.offsetLargest), 0.005);
    // The pictures come in their order, each when its sound plays.
    for (std::size_t i = 1; i < r.seen.size(); ++i) ASSERT_GE(r.seen[i].at, r.seen[i - 1].at) << i;
  }
}

TEST(Presenter, ADisplayAsFastAsTheShowOrFasterShowsEveryPictureOnce) {
  for (double hz : {75.0, 120.0, 144.0}) {
    SCOPED_TRACE(hz);
    Outcome r = play(hz, true, 4);
    EXPECT_EQ(r.stats.dropped, 0u);
    EXPECT_EQ(r.stats.outOfOrder, 0u);
    // Every refresh of the machine reached the screen, the last ones too.
    EXPECT_EQ(r.stats.presented, r.refreshes);
    EXPECT_GT(r.stats.repeated, 0u);
    EXPECT_LT(std::fabs(r.stats.offsetLargest), 0.005);
  }
}

TEST(Presenter, ASpeakerThatTakesNothingLeavesTheWallClockInCharge) {
  // A page whose sound has not been allowed to start yet.
  host::RunOptions o;
  o.platform.environment = host::environmentFor(host::Options{});
  o.until = machine::picosFromMillis(3000);
  SimScreen screen;
  SimSpeaker speaker;
  speaker.screen = &screen;
  speaker.accepting = false;
  Live live(screen, &speaker);
  screen.presenter = &live.presenter;
  host::ShowRun run(o);
  run.listen(live);
  run.run();
  // Three virtual seconds took three seconds of the (simulated) wall.
  EXPECT_NEAR(screen.wall, 3.0, 0.1);
  EXPECT_EQ(live.presenter.stats().longestDropRun, 1u);
}

TEST(Display, SquareDotsGiveEightToFiveForTheTwoHundredLineModes) {
  struct Case {
    int w, h;
    bool square;
    host::Size shape;
  } cases[] = {
      {320, 400, true, {320, 200}},                                  // mode 13h, 0Dh, effect E: 640 x 400 at scale 2
      {320, 480, true, {320, 240}},                                  // the 480-line mode
      {720, 400, true, {360, 200}},                                  // text
      {640, 480, true, {320, 240}},  {320, 400, false, {320, 240}},  // 4:3 whatever the mode
      {720, 400, false, {320, 240}},
  };
  for (const Case& c : cases) {
    host::Size s = host::pictureShape(c.w, c.h, c.square);
    EXPECT_EQ(s.w, c.shape.w) << c.w << "x" << c.h;
    EXPECT_EQ(s.h, c.shape.h) << c.w << "x" << c.h;
  }
  host::Rect r = host::placePicture({640, 480}, {320, 200}, false);
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{0, 40, 640, 400}));
  r = host::placePicture({1000, 700}, {320, 240}, true);  // whole multiples: 2x
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{180, 110, 640, 480}));
  r = host::placePicture({200, 100}, {320, 240}, true);  // never below one
  EXPECT_EQ(r.w, 320);
}

TEST(Display, TheFirstWindowFitsTheDisplay) {
  host::Size s = host::firstWindowSize(8, false, {1920, 1050});
  EXPECT_EQ(s.w, 320 * 4);
  EXPECT_EQ(s.h, 240 * 4);
  s = host::firstWindowSize(2, true, {1920, 1050});
  EXPECT_EQ(s.w, 640);
  EXPECT_EQ(s.h, 400);
  s = host::firstWindowSize(3, false, {300, 200});  // a tiny display: scale 1 regardless
  EXPECT_EQ(s.w, 320);
  s = host::firstWindowSize(5, false, {0, 0});  // unknown display: as asked
  EXPECT_EQ(s.w, 1600);
}

TEST(Display, SoftwareRasterisersAreKnownByTheirRendererString) {
  for (const char* gl : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer", "Mesa X11 swrast",
                         "SwiftShader Device (Subzero)"})
    EXPECT_TRUE(host::isSoftwareRasteriser(gl)) << gl;
  for (const char* gl : {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "AMD Radeon RX 580 (radeonsi, polaris10)",
                         "NVIDIA GeForce GTX 1060/PCIe/SSE2", ""})
    EXPECT_FALSE(host::isSoftwareRasteriser(gl)) << gl;
}
