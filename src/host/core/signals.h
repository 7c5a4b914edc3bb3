#pragma once
// Ctrl+C, SIGTERM and a closed terminal end a run the way ESC does, so every
// output is finished; the exit status then says the run was cut short.
#include "host/core/run.h"

namespace host {

// Catches SIGINT, SIGTERM and SIGHUP from here on; SIGPIPE is ignored, so a
// closed pipe shows up as a write error on the output that feeds it.
void catchTerminationSignals();
// The first termination signal caught, or 0.
int terminationSignal();
// The exit status after `signal`: 128 + its number, as shells report it.
inline int statusAfterSignal(int signal) { return 128 + signal; }

// A listener that, once a signal came, presses ESC; if the program cannot
// take ESC any more (it is already on its way out), it stops the machine a
// few refreshes later.
class SignalWatch : public RunListener {
 public:
  void refresh(ShowRun& run) override;

 private:
  int refreshesSince_ = -1;
};

}  // namespace host
