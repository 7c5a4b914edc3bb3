// The browser front end: the same virtual PC and show, presented on a canvas
// with Web Audio. The show's frame loops block, so the host yields to the
// page once per refresh (emscripten_sleep through Asyncify) and paces the
// virtual clock to the page's clock there.
#include <emscripten.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "host/core/cli.h"
#include "host/core/picture_io.h"
#include "host/core/recorder.h"
#include "host/core/run.h"

// clang-format off
// `rgba` holds the canvas's bytes already: R, G, B, 255 per pixel.
EM_JS(void, jsPresent, (const std::uint8_t* rgba, int width, int height), {
  show386.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(int, jsNextKey, (), { return show386.nextKey(); });
EM_JS(double, jsNow, (), { return performance.now(); });
EM_JS(void, jsAudio, (const std::int16_t* samples, int count), {
  show386.audio(HEAP16.subarray(samples >> 1, (samples >> 1) + count));
});
EM_JS(void, jsHash, (int index, double seconds, const char* hex), {
  show386.hash(index, seconds, UTF8ToString(hex));
});
EM_JS(void, jsConsole, (const char* text), { show386.console(UTF8ToString(text)); });
EM_JS(void, jsDone, (int status, double seconds), { show386.done(status, seconds); });
EM_JS(double, jsOption, (const char* name), { return show386.option(UTF8ToString(name)); });
EM_JS(void, jsTrace, (const char* line), { show386.trace(UTF8ToString(line)); });
// clang-format on

namespace {

struct WebHost : host::RunListener {
  machine::Picture picture;
  machine::Picture shown;
  std::vector<std::uint8_t> rgba;
  int unchanged = 0;

  // Draws the picture unless the canvas shows it already (a finished page,
  // a still frame); once a second regardless.
  void present() {
    bool same = picture.width == shown.width && picture.height == shown.height && picture.pixels == shown.pixels;
    if (same && ++unchanged < 70) return;
    unchanged = 0;
    shown = picture;
    rgba.resize(picture.pixels.size() * 4);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
      std::uint32_t p = picture.pixels[i];
      rgba[i * 4] = static_cast<std::uint8_t>(p >> 16);
      rgba[i * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
      rgba[i * 4 + 2] = static_cast<std::uint8_t>(p);
      rgba[i * 4 + 3] = 255;
    }
    jsPresent(rgba.data(), picture.width, picture.height);
  }
  double wallStart = 0;
  machine::Time virtualStart = 0;
  bool started = false;
  bool unpaced = false;  // tests: as fast as the page allows, yielding every refresh
  bool hashes = false;
  std::uint64_t index = 0;

  bool wantsSound() const override { return true; }
  void sound(host::ShowRun&, const std::vector<std::int16_t>& samples) override {
    jsAudio(samples.data(), static_cast<int>(samples.size()));
  }
  void console(host::ShowRun&, std::string_view text) override { jsConsole(std::string(text).c_str()); }
  void trace(host::ShowRun&, const machine::TraceEvent& e) override {
    jsTrace(host::Recorder::traceLine(e).c_str());
  }

  void refresh(host::ShowRun& run) override {
    machine::Machine& m = run.machine();
    // Unpaced (the tests), the page sees every 16th picture; the hashes
    // still cover every refresh.
    bool yieldNow = !unpaced || index % 16 == 0;
    if (hashes || yieldNow) m.vga().scanOut(picture);
    if (yieldNow) present();
    if (hashes) {
      char hex[24];
      std::snprintf(hex, sizeof hex, "%016" PRIx64, host::pictureHash(picture));
      jsHash(static_cast<int>(index), machine::secondsFromPicos(m.now()), hex);
    }
    ++index;
    for (int code; (code = jsNextKey()) >= 0;) m.keyboard().send(static_cast<std::uint8_t>(code));

    if (!yieldNow) return;
    double now = jsNow();
    if (!started) {
      started = true;
      wallStart = now;
      virtualStart = m.now();
    }
    double ahead = machine::secondsFromPicos(m.now() - virtualStart) * 1000.0 - (now - wallStart);
    if (unpaced || ahead < -250.0 || ahead > 250.0) {
      if (!unpaced) {
        wallStart = now;
        virtualStart = m.now();
      }
      emscripten_sleep(0);
    } else {
      emscripten_sleep(ahead > 0 ? static_cast<unsigned>(ahead) : 0);
    }
  }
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
  if (until > 0) options.until = static_cast<machine::Time>(until * 1e12);
  host::ShowRun run(options);
  WebHost web;
  web.unpaced = jsOption("fast") > 0;
  web.hashes = jsOption("hashes") > 0;
  run.listen(web);
  host::RunResult result = run.run();
  // The last picture stays: the text screen the program left.
  run.machine().vga().scanOut(web.picture);
  web.present();
  jsDone(result.exited ? result.status : -1, machine::secondsFromPicos(result.end));
  return 0;
}
