// The browser front end: the same virtual PC and show, presented on a canvas
// with Web Audio by the same presenter as the window. The show's frame loops
// block, so the host yields to the page (Asyncify) where the presenter waits
// for the display: at each animation frame of the page.
#include <emscripten.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/core/cli.h"
#include "host/core/picture_io.h"
#include "host/core/presenter.h"
#include "host/core/recorder.h"
#include "host/core/run.h"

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
// clang-format on

namespace {

// The canvas as the presenter's screen: a refresh is an animation frame.
struct PageScreen : host::LiveScreen {
  std::vector<std::uint8_t> rgba;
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
    rgba.resize(p.pixels.size() * 4);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
      std::uint32_t v = p.pixels[i];
      rgba[i * 4] = static_cast<std::uint8_t>(v >> 16);
      rgba[i * 4 + 1] = static_cast<std::uint8_t>(v >> 8);
      rgba[i * 4 + 2] = static_cast<std::uint8_t>(v);
      rgba[i * 4 + 3] = 255;
    }
    jsPresent(rgba.data(), p.width, p.height);
  }
  void poll(host::ShowRun& run) override {
    for (int code; (code = jsNextKey()) >= 0;) run.machine().keyboard().send(static_cast<std::uint8_t>(code));
  }
  // The page's main thread busy with the machine, as a share of the wall.
  double cpuSeconds() override { return start < 0 ? 0.0 : (wallNow() - start) - waited; }
  std::string describe() override { return "canvas, the page's animation frames"; }
};

// Web Audio through the page's worklet.
struct PageSpeaker : host::LiveSpeaker {
  bool play(const std::vector<std::int16_t>& s) override { return jsAudio(s.data(), static_cast<int>(s.size())) != 0; }
  double framesHeard(double wall) override { return jsFramesHeard(wall * 1000.0); }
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
  PageScreen screen;
  PageSpeaker speaker;
  host::LivePresenter presenter{screen, &speaker};
  bool unpaced = false;  // tests: as fast as the page allows, yielding every 50 ms
  bool hashes = false;
  bool stats = false;
  double lastStats = 0;
  std::uint64_t index = 0;
  double lastYield = -1e9;

  bool wantsSound() const override { return !unpaced; }
  void sound(host::ShowRun& run, const std::vector<std::int16_t>& samples) override { presenter.sound(run, samples); }
  void console(host::ShowRun&, std::string_view text) override { jsConsole(std::string(text).c_str()); }
  void trace(host::ShowRun&, const machine::TraceEvent& e) override { jsTrace(host::Recorder::traceLine(e).c_str()); }

  void refresh(host::ShowRun& run) override {
    machine::Machine& m = run.machine();
    if (unpaced) {
      // The page gets control and a picture every 50 ms of its clock: a
      // yield is a timer task the browser holds back at least 4 ms, so one
      // every few refreshes would be most of the time. The hashes still
      // cover every refresh.
      bool yieldNow = jsNow() - lastYield >= 50.0;
      machine::Picture& p = scratch;
      if (hashes || yieldNow) m.vga().scanOut(p);
      if (hashes) hash(m, p);
      ++index;
      screen.poll(run);
      if (yieldNow) {
        screen.draw(p);
        emscripten_sleep(0);
        lastYield = jsNow();
      }
      return;
    }
    presenter.picture(run);
    if (hashes) hash(m, presenter.latest());
    ++index;
    screen.poll(run);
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
  host::ShowRun run(options);
  WebHost web;
  web.unpaced = jsOption("fast") > 0;
  web.hashes = jsOption("hashes") > 0;
  web.stats = true;  // the page shows them only when asked (?stats=1), and logs the last
  run.listen(web);
  host::RunResult result = run.run();
  // The last picture stays: the text screen the program left.
  run.machine().vga().scanOut(web.scratch);
  web.screen.draw(web.scratch);
  if (!web.unpaced) jsStats(statsJson(web.presenter.stats(), true).c_str());
  jsDone(result.exited ? result.status : -1, machine::secondsFromPicos(result.end));
  return 0;
}
