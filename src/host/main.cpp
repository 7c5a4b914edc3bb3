// show386: the show on its virtual PC, in a window or headless.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/core/cli.h"
#include "host/core/contact_sheet.h"
#include "host/core/recorder.h"
#include "host/core/run.h"
#include "host/core/video.h"
#include "host/window.h"

#include <chrono>

#include <csignal>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void onTerminationSignal(int) { gInterrupted = 1; }

// SIGINT and SIGTERM leave the way ESC does, so every output is finished
// and closed; if the program cannot take ESC any more (it is already on its
// way out), the machine stops a few refreshes later.
void watchForSignals(host::ShowRun& show) {
  struct sigaction sa {};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  auto chained = show.onRefresh;
  auto refreshesSince = std::make_shared<int>(-1);
  show.onRefresh = [&show, chained, refreshesSince] {
    if (chained) chained();
    if (!gInterrupted) return;
    if (*refreshesSince < 0) show.machine().keyboard().pressAndRelease(0x01);
    if (++*refreshesSince > 10) throw host::StopRun{};
  };
}
// The show's length without keys, for the progress bar only.
constexpr double kShowSeconds = 143.3;

// Writes the show as a video: frames at each refresh, the card's sound, and
// a progress bar on a terminal (a plain final line otherwise).
class VideoExport {
 public:
  std::string open(const host::Options& o) {
    total_ = o.until != machine::kNever ? machine::secondsFromPicos(o.until) : kShowSeconds;
    path_ = o.video;
    terminal_ = isatty(fileno(stderr));
    return writer_.open(o.video);
  }
  void attach(host::ShowRun& show) {
    start_ = std::chrono::steady_clock::now();
    auto chainedAudio = show.onAudio;
    show.onAudio = [this, chainedAudio](const std::vector<std::int16_t>& samples) {
      writer_.audio(samples.data(), samples.size());
      if (chainedAudio) chainedAudio(samples);
    };
    auto chained = show.onRefresh;
    show.onRefresh = [this, &show, chained] {
      machine::Machine& m = show.machine();
      m.vga().scanOut(picture_);
      writer_.picture(m.now(), picture_);
      progress(machine::secondsFromPicos(m.now()), false);
      if (chained) chained();
    };
  }
  std::string finish(host::ShowRun& show) {
    double shown = machine::secondsFromPicos(show.machine().now());
    if (terminal_) progress(shown, true);
    std::string err = writer_.finish(show.machine().now());
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (terminal_) std::fputc('\n', stderr);
    if (err.empty())
      std::fprintf(stderr, "show386: wrote %s: %.1f s of the show in %.1f s (%llu frames)\n", path_.c_str(), shown, wall,
                   static_cast<unsigned long long>(writer_.framesWritten()));
    return err;
  }

 private:
  void progress(double at, bool force) {
    if (!terminal_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < std::chrono::milliseconds(200)) return;
    lastDraw_ = now;
    double part = std::min(1.0, at / total_);
    double elapsed = std::chrono::duration<double>(now - start_).count();
    double left = part > 0.01 ? elapsed * (1 - part) / part : 0;
    char bar[41];
    int filled = static_cast<int>(part * 40);
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
    bar[40] = 0;
    std::fprintf(stderr, "\rshow386: [%s] %3d%%  %d:%02d elapsed, about %d:%02d left ", bar, static_cast<int>(part * 100),
                 static_cast<int>(elapsed) / 60, static_cast<int>(elapsed) % 60, static_cast<int>(left) / 60,
                 static_cast<int>(left) % 60);
  }

  host::VideoWriter writer_;
  machine::Picture picture_;
  std::string path_;
  double total_ = kShowSeconds;
  bool terminal_ = false;
  std::chrono::steady_clock::time_point start_, lastDraw_;
};
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  host::ParseResult parsed = host::parseCommandLine(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "show386: %s\n", parsed.error.c_str());
    return 2;
  }
  const host::Options& o = parsed.options;
  if (o.help) {
    std::fputs(host::usageText().c_str(), stdout);
    return 0;
  }
  if (o.version) {
    std::printf("show386 %s\n", SHOW386_VERSION);
    return 0;
  }

  if (!o.contactSheet.empty()) {
    host::RunOptions sheet;
    sheet.platform.environment = host::environmentFor(o);
    if (std::string err = host::writeContactSheet(o.contactSheet, sheet); !err.empty()) {
      std::fprintf(stderr, "show386: %s\n", err.c_str());
      return 2;
    }
    return 0;
  }

  host::Recorder recorder;
  if (std::string err = recorder.open(o); !err.empty()) {
    std::fprintf(stderr, "show386: %s\n", err.c_str());
    return 2;
  }
  std::unique_ptr<VideoExport> video;
  if (!o.video.empty()) {
    video = std::make_unique<VideoExport>();
    if (std::string err = video->open(o); !err.empty()) {
      std::fprintf(stderr, "show386: %s\n", err.c_str());
      return 2;
    }
  }
  host::Window window;
  if (!o.headless) {
    host::WindowOptions wo;
    wo.scale = o.scale;
    wo.fullscreen = o.fullscreen;
    wo.integerScaling = o.integerScaling;
    wo.squareAspect = o.squareAspect;
    wo.seek = o.seek;
    if (std::string err = window.open(wo); !err.empty()) {
      std::fprintf(stderr, "show386: %s\n", err.c_str());
      return 2;
    }
  }

  host::RunOptions run;
  run.keys = o.keys;
  run.until = o.until;
  run.platform.environment = host::environmentFor(o);
  host::ShowRun show(run);
  bool printed = false;
  char lastPrinted = '\n';
  show.onConsole = [&](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    printed = !text.empty() || printed;
    if (!text.empty()) lastPrinted = text.back();
  };
  recorder.attach(show);
  if (video) video->attach(show);
  if (!o.headless) window.attach(show);
  watchForSignals(show);
  host::RunResult result = show.run();
  // DOS leaves its cursor behind the last character; a terminal prompt
  // should start on a line of its own.
  if (printed && lastPrinted != '\n' && isatty(fileno(stdout))) std::fputc('\n', stdout);
  if (!o.headless) window.close(show);
  if (video) {
    if (std::string err = video->finish(show); !err.empty()) {
      std::fprintf(stderr, "show386: %s\n", err.c_str());
      return 2;
    }
  }
  if (std::string err = recorder.finish(show); !err.empty()) {
    std::fprintf(stderr, "show386: %s\n", err.c_str());
    return 2;
  }
  return result.exited ? result.status : 0;
}
