/*
 * A handler only stores the signal's number, and the running show acts on it later, from its own
 * refreshes.
 */
#include "host/core/signals.h"

#include <csignal>

namespace host {

namespace {
volatile std::sig_atomic_t gSignal = 0;
extern "C" void onTerminationSignal(int signal) {
  if (gSignal == 0) gSignal = signal;
}
}  // namespace

void catchTerminationSignals() {
  // Zeroed flags leave out SA_RESTART, so a caught signal can make a blocking call fail with
  // EINTR.
  struct sigaction sa {};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int terminationSignal() { return gSignal; }

void SignalWatch::refresh(ShowRun& run) {
  if (!gSignal) return;
  if (refreshesSince_ < 0) run.machine().keyboard().pressAndRelease(0x01);
  // The count goes from -1 to 0 at the press, so 11 is the eleventh refresh after it.
  if (++refreshesSince_ > 10) throw StopRun{};
}

}  // namespace host
