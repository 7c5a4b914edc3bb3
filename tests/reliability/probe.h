#pragma once
// One whole run of the show in-process, watched closely enough to judge the
// ways out: the trace, every refresh, every fresh byte the keyboard port
// handed out, what DOS printed, and the machine as the program left it.
// Also the steps of the sequence as they happened, so that a run with a key
// can be laid beside the run without one.
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/run.h"

namespace reliability {

using machine::Time;

// A scan code sent by the keyboard at a virtual instant (a press, or a
// release with bit 7 set).
struct Stroke {
  Time at;
  std::uint8_t code;
};

struct SeenEvent {
  Time t;
  std::string name;
  std::int64_t a = -1;              // line, mode or value: the event's first number
  std::int64_t b = -1;              // the divisor of a timer event
  bool frameTickInstalled = false;  // the standard tick handler on line 0 after it
};

// The steps of the sequence, in order. Each ends at the instant named.
enum Step {
  kStartUp,  // the next release of effect memory, right before effect A
  kEffectA,  // effect A puts the standard timer rate back
  kCredits,  // the release before effect B
  kEffectB,  // the release before effect C
  kEffectC,  // the first refresh of the news page
  kNews,     // the release before effect D
  kEffectD,  // the release before effect E
  kEffectE,  // the release before effect F
  kEffectF,  // mode 13h for the closing page is set
  kClosing,  // the first refresh of the finale
  kFinale,   // the exit
  kStepCount
};
const char* stepName(int step);
bool skippable(int step);

struct Probe {
  host::RunResult result;
  std::vector<SeenEvent> events;  // every trace event but the card's and DOS's prints
  std::vector<SeenEvent> cardResets;
  std::vector<Time> refreshes;
  std::vector<Time> escSeen;  // ESC press codes the keyboard port handed out
  std::string console;
  Time newsStart = -1;  // the first refresh with the news page's typing delay
  Time finaleStart = -1;
  Time finaleEnd = -1;  // the finale's last refresh; the shutdown follows at once
  // The machine and platform after the run.
  int videoMode = -1;
  int timerMode = -1;
  std::uint32_t timerDivisor = 0;
  bool firmwareHandlers = false;  // every line has the firmware's handler again
  bool cardLineMasked = false;
  bool voicesQuiet = false;  // no voice plays and no ramp runs
  std::size_t keysQueued = 0;

  // The instants the steps ended, or an empty vector when the run did not
  // go through all of them.
  std::vector<Time> stepEnds() const;
  // The non-card events as text, without their times or measured divisors.
  std::vector<std::string> eventKinds() const;
};

// Runs the whole show with the card the machine has and the environment the
// command line gives by default.
Probe runProbed(const std::vector<Stroke>& strokes);

// The run with no key, made once per process.
const Probe& undisturbedRun();

// How much of each sweep to run: SHOW386_SWEEP_SCALE (0 < scale <= 1,
// default 1) keeps that share of the instants, spread over the same range.
double sweepScale();
// Picks a spread-out share of `instants` (sorted) by sweepScale(), never
// fewer than `atLeast`.
std::vector<Time> scaled(const std::vector<Time>& instants, std::size_t atLeast = 2);

// Deterministic instants: `count` spread over [from, to) with a jitter
// inside each slot, so that they fall at every phase of the refresh.
std::vector<Time> spreadInstants(Time from, Time to, int count, std::uint32_t seed);

// A one-refresh period around `t` in the undisturbed run.
Time refreshPeriodAt(const Probe& p, Time t);

std::string secondsText(Time t);

}  // namespace reliability
