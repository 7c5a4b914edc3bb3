// The browser front end: the same virtual PC and show, presented on a canvas
// with Web Audio by the same presenter as the window. The show's frame loops
// block, so the host yields to the page (Asyncify) where the presenter waits
// for the display: at each animation frame of the page.
#include <emscripten.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/core/cli.h"
#include "host/core/picture_io.h"
#include "host/core/presenter.h"
#include "host/core/recorder.h"
#include "host/core/run.h"
#include "host/core/seek.h"

// clang-format off
// `rgba` holds the canvas's bytes already: R, G, B, 255 per pixel.
EM_JS(void, jsPresent, (const std::uint8_t* rgba, int width, int height), {
  show386.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(int, jsNextKey, (), { return show386.nextKey(); });
EM_JS(double, jsNow, (), { return performance.now(); });
EM_ASYNC_JS(double, jsAwaitRefresh, (), { return await show386.awaitRefresh(); });
EM_JS(double, jsRefreshPeriod, (), { return show386.refreshPeriod(); });
EM_JS(int, jsAudio, (const std::int16_t* samples, int count), {
  return show386.audio(HEAP16.subarray(samples >> 1, (samples >> 1) + count)) ? 1 : 0;
});
EM_JS(double, jsFramesHeard, (double wallMs), { return show386.framesHeard(wallMs); });
EM_JS(void, jsHash, (int index, double seconds, const char* hex), {
  show386.hash(index, seconds, UTF8ToString(hex));
});
EM_JS(void, jsConsole, (const char* text), { show386.console(UTF8ToString(text)); });
EM_JS(void, jsDone, (int status, double seconds), { show386.done(status, seconds); });
EM_JS(double, jsOption, (const char* name), { return show386.option(UTF8ToString(name)); });
EM_JS(void, jsTrace, (const char* line), { show386.trace(UTF8ToString(line)); });
EM_JS(void, jsStats, (const char* json), { show386.stats(JSON.parse(UTF8ToString(json))); });
// The timeline: the plan's steps for the bar, the page's moves, where the
// show stands.
EM_JS(void, jsTimeline, (const char* json), { show386.timeline(JSON.parse(UTF8ToString(json))); });
EM_JS(int, jsNextMove, (), { return show386.nextMove(); });
EM_JS(double, jsMoveValue, (), { return show386.moveValue(); });
EM_JS(void, jsPosition, (double seconds, const char* step, int paused), {
  show386.position(seconds, UTF8ToString(step), paused !== 0);
});
EM_JS(void, jsLanded, (double seconds), { show386.landed(seconds); });
EM_JS(void, jsFlushSound, (), { show386.flushSound(); });
// clang-format on

namespace {

// The canvas as the presenter's screen: a refresh is an animation frame.
struct PageScreen : host::LiveScreen {
  std::vector<std::uint32_t> rgba;
  double waited = 0;  // seconds spent yielding to the page: the rest is ours
  double start = -1;
  double lastFrame = 0;

  double wallNow() override { return jsNow() / 1000.0; }
  double refreshPeriod() override { return jsRefreshPeriod() / 1000.0; }
  double awaitRefresh() override {
    double before = wallNow();
    if (start < 0) start = before;
    // What is drawn in an animation frame is seen when the page is next
    // composited: at the display's refresh after the frame's start.
    lastFrame = jsAwaitRefresh() / 1000.0 + refreshPeriod();
    waited += wallNow() - before;
    return lastFrame;
  }
  double show(const machine::Picture& p, bool changed) override {
    if (changed) draw(p);
    return lastFrame;
  }
  void draw(const machine::Picture& p) {
    // 0x00RRGGBB to the bytes R, G, B, 255: one word a pixel (WebAssembly
    // is little-endian), which the compiler turns into SIMD.
    rgba.resize(p.pixels.size());
    const std::uint32_t* in = p.pixels.data();
    std::uint32_t* out = rgba.data();
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
      std::uint32_t v = in[i];
      out[i] = 0xFF000000u | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
    }
    jsPresent(reinterpret_cast<const std::uint8_t*>(rgba.data()), p.width, p.height);
  }
  std::function<void(host::ShowRun&)> onPoll;
  void poll(host::ShowRun& run) override { onPoll(run); }
  // The page's main thread busy with the machine, as a share of the wall.
  double cpuSeconds() override { return start < 0 ? 0.0 : (wallNow() - start) - waited; }
  std::string describe() override { return "canvas, the page's animation frames"; }
};

// Web Audio through the page's worklet.
struct PageSpeaker : host::LiveSpeaker {
  bool play(const std::vector<std::int16_t>& s) override { return jsAudio(s.data(), static_cast<int>(s.size())) != 0; }
  double framesHeard(double wall) override { return jsFramesHeard(wall * 1000.0); }
  void flush() override { jsFlushSound(); }
};

// The page's moves on the timeline, as the window's keys.
enum Move {
  kNone = 0,
  kSeekTo = 1,
  kNextStep = 2,
  kPreviousStep = 3,
  kRefreshOn = 4,
  kRefreshBack = 5,
  kPause = 6,
  kPlay = 7
};

std::string statsJson(const host::PresentStats& s, bool final) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "{\"final\":%s,\"seconds\":%.3f,\"refreshes\":%llu,\"presented\":%llu,\"repeated\":%llu,"
                "\"dropped\":%llu,\"longestDropRun\":%llu,\"outOfOrder\":%llu,\"offsetMeanMs\":%.3f,"
                "\"offsetLargestMs\":%.3f,\"jitterMeanMs\":%.3f,\"jitterLargestMs\":%.3f,\"displayHz\":%.2f,"
                "\"busyShare\":%.4f}",
                final ? "true" : "false", s.wallSeconds, static_cast<unsigned long long>(s.refreshes),
                static_cast<unsigned long long>(s.presented), static_cast<unsigned long long>(s.repeated),
                static_cast<unsigned long long>(s.dropped), static_cast<unsigned long long>(s.longestDropRun),
                static_cast<unsigned long long>(s.outOfOrder), s.offsetMean * 1e3, s.offsetLargest * 1e3,
                s.jitterMean * 1e3, s.jitterLargest * 1e3, s.displayHz, s.cpuShare < 0 ? 0.0 : s.cpuShare);
  return buf;
}

struct WebHost : host::RunListener {
  explicit WebHost(host::Player& p) : player(p) {
    screen.onPoll = [this](host::ShowRun& run) { poll(run); };
    player.onLanded = [this](host::ShowRun& run) {
      if (!unpaced) presenter.land();
      turnAt = -1;
      lastDraw = -1e9;  // unpaced: the landing drawn at the next turn
      jsLanded(machine::secondsFromPicos(run.machine().now()));
    };
  }
  host::Player& player;
  PageScreen screen;
  PageSpeaker speaker;
  host::LivePresenter presenter{screen, &speaker};
  bool paused = false;
  std::string lastStep;

  // The user's keys, then the moves of the bar and the timeline keys.
  void poll(host::ShowRun& run) {
    for (int code; (code = jsNextKey()) >= 0;) player.sendKey(run, static_cast<std::uint8_t>(code));
    machine::Time at = shownAt(run);
    for (int move; (move = jsNextMove()) != kNone;) {
      double value = jsMoveValue();
      std::string err;
      bool moved = true;
      switch (move) {
        case kSeekTo:
          err = player.seek(static_cast<machine::Time>(std::llround(value * 1e12)));
          break;
        case kNextStep:
          moved = player.seekNextStep();
          break;
        case kPreviousStep:
          err = player.seekPreviousStep(at);
          break;
        case kRefreshOn:
          setPaused(true);
          if (presenter.stepForward()) {
            moved = false;
            break;
          }
          err = player.seek(run.machine().now() + 1);
          break;
        case kRefreshBack:
          setPaused(true);
          err = player.seekPreviousRefresh(at);
          break;
        case kPause:
        case kPlay:
          setPaused(move == kPause);
          moved = false;
          break;
        default:
          moved = false;
      }
      if (!err.empty()) std::fprintf(stderr, "show386: %s\n", err.c_str());
      // The machine runs (or starts again) to the target.
      if (moved && err.empty()) presenter.release();
    }
    // Also while paused, when the presenter polls without returning.
    if (!unpaced) report(run);
  }
  // The instant the page stands at, where moves count from: the picture
  // on the page when paced; unpaced, the page's last turn (its picture
  // may be older, as it is drawn at every fifth turn or so).
  machine::Time turnAt = -1;
  machine::Time shownAt(host::ShowRun& run) {
    if (unpaced) return turnAt >= 0 ? turnAt : run.machine().now();
    return presenter.shown() ? presenter.shownAt() : run.machine().now();
  }
  void setPaused(bool on) {
    paused = on;
    if (!unpaced) presenter.setPaused(on);
  }
  // Where the show stands, for the bar and the address.
  void report(host::ShowRun& run) {
    machine::Time at = shownAt(run);
    const host::StepEvent* step = player.stepAt(at);
    jsPosition(machine::secondsFromPicos(at), step ? step->name.c_str() : "", paused ? 1 : 0);
  }
  bool unpaced = false;  // tests: as fast as the page allows, yielding every 50 ms
  bool hashes = false;
  bool stats = false;
  double lastStats = 0;
  std::uint64_t index = 0;
  double lastYield = -1e9;
  double lastDraw = -1e9;

  bool wantsSound() const override { return !unpaced; }
  void sound(host::ShowRun& run, const std::vector<std::int16_t>& samples) override { presenter.sound(run, samples); }
  void console(host::ShowRun&, std::string_view text) override { jsConsole(std::string(text).c_str()); }
  void trace(host::ShowRun&, const machine::TraceEvent& e) override { jsTrace(host::Recorder::traceLine(e).c_str()); }

  void refresh(host::ShowRun& run) override {
    machine::Machine& m = run.machine();
    if (unpaced) {
      // The page gets control every 50 ms of its clock: a yield is a timer
      // task the browser holds back at least 4 ms, so one every few
      // refreshes would be most of the time. A picture costs the page a
      // paint (5 to 8 ms), so one goes with a turn only every 250 ms; the
      // last is drawn at the end. The hashes still cover every refresh.
      double now = jsNow();
      bool yieldNow = now - lastYield >= 50.0;
      bool drawNow = yieldNow && now - lastDraw >= 250.0;
      machine::Picture& p = scratch;
      if (hashes || drawNow) m.vga().scanOut(p);
      if (hashes) hash(m, p);
      ++index;
      poll(run);
      if (yieldNow) {
        turnAt = m.now();
        if (drawNow) {
          screen.draw(p);
          lastDraw = now;
        }
        report(run);
        emscripten_sleep(0);
        lastYield = jsNow();
      }
      return;
    }
    presenter.picture(run);
    if (hashes) hash(m, presenter.latest());
    ++index;
    poll(run);
    presenter.pace(run);
    if (stats && screen.wallNow() - lastStats >= 1.0) {
      lastStats = screen.wallNow();
      jsStats(statsJson(presenter.stats(), false).c_str());
    }
  }

  void finished(host::ShowRun& run, const host::RunResult&) override {
    if (!unpaced) presenter.drain(run);
  }

  void hash(machine::Machine& m, const machine::Picture& p) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, host::pictureHash(p));
    jsHash(static_cast<int>(index), machine::secondsFromPicos(m.now()), hex);
  }

  machine::Picture scratch;
};

}  // namespace

int main() {
  host::RunOptions options;
  // The same machine as the native build's default: the card installed and
  // named in the environment (?nosound=1 leaves it out).
  host::Options defaults;
  defaults.noSound = jsOption("nosound") > 0;
  options.platform.environment = host::environmentFor(defaults);
  double until = jsOption("until");
  if (until > 0) options.until = static_cast<machine::Time>(std::llround(until * 1e12));
  host::Player player(options);
  WebHost web(player);
  web.unpaced = jsOption("fast") > 0;
  web.hashes = jsOption("hashes") > 0;
  web.stats = true;  // the page shows them only when asked (?stats=1), and logs the last
  if (!web.unpaced) {
    // The bar's steps and length: the show run once without keys, before
    // it plays (the machine cannot run twice at once).
    host::Timeline plan = host::timelineOf(options);
    std::string json = "{\"end\":" + std::to_string(machine::secondsFromPicos(plan.result.end)) + ",\"steps\":[";
    for (std::size_t i = 0; i < plan.steps.size(); ++i)
      json += (i ? "," : "") + std::string("{\"name\":\"") + plan.steps[i].name +
              "\",\"at\":" + std::to_string(machine::secondsFromPicos(plan.steps[i].at)) + "}";
    json += "]}";
    jsTimeline(json.c_str());
    player.setPlan(std::move(plan));
  }
  player.listen(web);
  // The address may name the instant to start at (#t=97.4).
  double start = jsOption("t");
  host::RunResult result = player.play(start > 0 ? static_cast<machine::Time>(std::llround(start * 1e12)) : 0);
  host::ShowRun& run = *player.run();
  // The last picture stays: the text screen the program left.
  run.machine().vga().scanOut(web.scratch);
  web.screen.draw(web.scratch);
  if (!web.unpaced) jsStats(statsJson(web.presenter.stats(), true).c_str());
  jsDone(result.exited ? result.status : -1, machine::secondsFromPicos(result.end));
  return 0;
}
