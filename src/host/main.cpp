// show386: the show on its virtual PC, in a window or headless.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/core/cli.h"
#include "host/core/contact_sheet.h"
#include "host/core/presenter.h"
#include "host/core/recorder.h"
#include "host/core/run.h"
#include "host/core/video_export.h"
#include "host/window.h"

#include <csignal>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void onTerminationSignal(int) { gInterrupted = 1; }

// SIGINT and SIGTERM leave the way ESC does, so every output is finished
// and closed; if the program cannot take ESC any more (it is already on its
// way out), the machine stops a few refreshes later.
class SignalWatch : public host::RunListener {
 public:
  SignalWatch() {
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
  }
  void refresh(host::ShowRun& run) override {
    if (!gInterrupted) return;
    if (refreshesSince_ < 0) run.machine().keyboard().pressAndRelease(0x01);
    if (++refreshesSince_ > 10) throw host::StopRun{};
  }

 private:
  int refreshesSince_ = -1;
};

// What the program prints through DOS goes to standard output as it comes.
class Console : public host::RunListener {
 public:
  void console(host::ShowRun&, std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (!text.empty()) last_ = text.back();
  }
  // DOS leaves its cursor behind the last character; a terminal prompt
  // should start on a line of its own.
  void finished(host::ShowRun&, const host::RunResult&) override {
    if (last_ && last_ != '\n' && isatty(fileno(stdout))) std::fputc('\n', stdout);
  }

 private:
  char last_ = 0;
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
  if (o.help || o.version) {
    std::string text = o.help ? host::usageText() : std::string("show386 ") + SHOW386_VERSION + "\n";
    // A full device or a closed pipe is no success.
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "show386: cannot write to standard output: %s\n", std::strerror(errno));
      return 2;
    }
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

  host::RunOptions run;
  run.keys = o.keys;
  run.until = o.until;
  run.platform.environment = host::environmentFor(o);
  if (o.listSteps) {
    std::fputs(host::stepListText(host::timelineOf(run)).c_str(), stdout);
    return 0;
  }
  machine::Time seek = o.seek;
  if (!o.seekStep.empty()) {
    // Where the step begins in this run: the keys given may move it.
    if (std::string err = host::resolveSeekStep(o.seekStep, host::timelineOf(run), seek); !err.empty()) {
      std::fprintf(stderr, "show386: %s\n", err.c_str());
      return 2;
    }
  }

  host::Recorder recorder;
  if (std::string err = recorder.open(o); !err.empty()) {
    std::fprintf(stderr, "show386: %s\n", err.c_str());
    return 2;
  }
  std::unique_ptr<host::VideoExport> video;
  if (!o.video.empty()) {
    // The progress bar's total: where this run will end, found by running
    // it once unpresented (a fraction of a second).
    machine::Time total = host::timelineOf(run).result.end;
    video = std::make_unique<host::VideoExport>();
    if (std::string err = video->open(o.video, total); !err.empty()) {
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
    wo.seek = seek;
    if (std::string err = window.open(wo); !err.empty()) {
      std::fprintf(stderr, "show386: %s\n", err.c_str());
      return 2;
    }
  }

  host::ShowRun show(run);
  // In this order at every event: the files, the video, the window, the
  // console, and last the signal watch, which may stop the run.
  Console console;
  SignalWatch signals;
  show.listen(recorder);
  if (video) show.listen(*video);
  if (!o.headless) show.listen(window);
  show.listen(console);
  show.listen(signals);
  double wallStart = host::LiveScreen::wallClock(), cpuStart = host::processCpuSeconds();
  host::RunResult result = show.run();
  if (!o.headless) window.close(show);
  if (o.stats) {
    if (!o.headless) {
      std::fputs(host::statsText(window.stats()).c_str(), stderr);
    } else {
      // Nothing is presented headless: how fast the machine ran instead.
      double wall = host::LiveScreen::wallClock() - wallStart, cpu = host::processCpuSeconds() - cpuStart;
      double virt = machine::secondsFromPicos(result.end);
      std::fprintf(stderr, "show386: %.2f virtual s in %.3f s (%.0fx real time), CPU %.0f %% of a core\n", virt,
                   wall, wall > 0 ? virt / wall : 0.0, wall > 0 ? cpu / wall * 100 : 0.0);
    }
  }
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
