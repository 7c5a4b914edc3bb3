// show386: the show on its virtual PC, in a window or headless.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/core/cli.h"
#include "host/core/recorder.h"
#include "host/core/run.h"
#include "host/window.h"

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

  host::Recorder recorder;
  if (std::string err = recorder.open(o); !err.empty()) {
    std::fprintf(stderr, "show386: %s\n", err.c_str());
    return 2;
  }
  host::Window window;
  if (!o.headless) {
    if (std::string err = window.open(); !err.empty()) {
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
  if (!o.headless) window.attach(show);
  watchForSignals(show);
  host::RunResult result = show.run();
  // DOS leaves its cursor behind the last character; a terminal prompt
  // should start on a line of its own.
  if (printed && lastPrinted != '\n' && isatty(fileno(stdout))) std::fputc('\n', stdout);
  if (std::string err = recorder.finish(show); !err.empty()) {
    std::fprintf(stderr, "show386: %s\n", err.c_str());
    return 2;
  }
  return result.exited ? result.status : 0;
}
