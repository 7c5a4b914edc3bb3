#pragma once
// Seeking in a run of the show. Every run is deterministic, so the state at
// any instant is that of a fresh run from power-on with the same keys: a
// seek back builds a new run and replays, unpresented, every key the user
// sent before the target at the refresh it was sent at; a seek forward lets
// the run it has go on unpresented. The front ends (window, browser) play a
// Player instead of a ShowRun and send the user's keys through it.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/core/run.h"

namespace host {

// One byte the user's keyboard sent (a make or a break code), and the
// refresh it was sent at.
struct LoggedKey {
  machine::Time at;
  std::uint8_t code;
  bool operator==(const LoggedKey&) const = default;
};

class Player {
 public:
  explicit Player(const RunOptions& options);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Listeners of the show as played: from each landing on, never during the
  // unpresented stretch before it (the window, the browser, the console).
  void listen(RunListener& listener);
  // Listeners of one straight run from power-on (files): they see every
  // event of the first run, the unpresented stretches included. While any
  // is attached a seek back is refused, since a replay would write the
  // stretch again.
  void record(RunListener& listener);

  // Plays from power-on to the end of the show, the first run unpresented
  // up to `start`. Returns the result of the run that ended, which stays
  // (run()) until the next play, for the outputs to finish with.
  RunResult play(machine::Time start = 0);

  // Sends a key byte to the machine now, as the user's keyboard did, and
  // logs it. Call from a refresh. After a seek back was asked for in the
  // same refresh, the key is sent at the landing instead.
  void sendKey(ShowRun& run, std::uint8_t code);
  void pressAndRelease(ShowRun& run, std::uint8_t code) {
    sendKey(run, code);
    sendKey(run, static_cast<std::uint8_t>(code | 0x80));
  }

  // Asks for a seek: the show lands on the first refresh at or after `to`,
  // with the state of a straight run that got the keys sent before `to`;
  // the keys logged from `to` on are dropped. Takes effect when the refresh
  // that asked ends. Returns an error line (a seek back while a file
  // records), or "".
  std::string seek(machine::Time to);
  // Lands on the first refresh after the next step of the sequence begins;
  // false when the plan says the step playing is the last.
  bool seekNextStep();
  // Lands on the start of the step playing at `from` (a front end's picture
  // may be a little behind the machine), or of the one before when that
  // step began less than `grace` before. Error line or "".
  std::string seekPreviousStep(machine::Time from, machine::Time grace = machine::picosFromMillis(1500));
  std::string seekPreviousStep() { return seekPreviousStep(position()); }
  // Lands on the last refresh before `before`. Error line or "".
  std::string seekPreviousRefresh(machine::Time before);
  std::string seekPreviousRefresh() { return seekPreviousRefresh(lastRefresh_); }

  // The steps of a run without keys and its end (timelineOf, before play:
  // the show cannot run twice at once): the bar of a timeline, and what
  // tells the last step. Without it a seek past the last step lands on the
  // end of the run.
  void setPlan(Timeline plan) { plan_ = std::make_unique<Timeline>(std::move(plan)); }
  const Timeline* plan() const { return plan_.get(); }

  // Called at each landing, before the landing refresh reaches the listeners
  // (a front end resets its pacing, drops queued sound).
  std::function<void(ShowRun&)> onLanded;

  // The state of the run now playing.
  bool seeking() const { return gated_; }
  // Where the show stands: the target of a seek asked for, else the refresh
  // last played. Relative seeks start from here.
  machine::Time position() const { return gated_ && !toNextStep_ ? target_ : lastRefresh_; }
  ShowRun* run() { return run_.get(); }
  const std::vector<LoggedKey>& keys() const { return log_; }
  // The steps of this run so far; the step playing now or at `t`, or null.
  const std::vector<StepEvent>& steps() const { return steps_; }
  const StepEvent* stepPlaying() const { return steps_.empty() ? nullptr : &steps_.back(); }
  const StepEvent* stepAt(machine::Time t) const;
  // The virtual time of the refresh last played.
  machine::Time lastRefresh() const { return lastRefresh_; }
  // Runs built so far (1 + the seeks back).
  int runs() const { return runs_; }

 private:
  struct Gate;
  void refresh(ShowRun& run);
  void checkLanding(ShowRun& run);

  RunOptions options_;
  // In the order added; `gated` for the listeners of the show as played.
  struct Entry {
    RunListener* listener;
    bool gated;
  };
  std::vector<Entry> listeners_;
  bool recording_ = false;
  std::unique_ptr<Timeline> plan_;
  std::vector<LoggedKey> log_;
  std::size_t replayed_ = 0;  // log entries already sent in this run
  std::vector<StepEvent> steps_;
  std::unique_ptr<Gate> gate_;
  std::unique_ptr<ShowRun> run_;
  ShowRun* current_ = nullptr;  // while it runs
  int runs_ = 0;
  // Unpresented until the target instant, or until the step after
  // `stepsBefore_` has begun.
  bool gated_ = false;
  machine::Time target_ = 0;
  bool toNextStep_ = false;
  std::size_t stepsBefore_ = 0;
  bool restart_ = false;            // a seek back: this run ends at its refresh
  std::vector<std::uint8_t> held_;  // keys sent after a seek back was asked for
  machine::Time lastRefresh_ = -1;
  // The instants of the latest refreshes, oldest first: the targets of a
  // step back by one refresh.
  std::deque<machine::Time> recent_;
};

}  // namespace host
