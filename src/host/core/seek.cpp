#include "host/core/seek.h"

#include <algorithm>

namespace host {

// The one listener of each run the Player builds: it replays the logged
// keys, holds the events back from the listeners of the show as played
// during an unpresented stretch, and ends a run a seek back leaves.
struct Player::Gate : RunListener {
  explicit Gate(Player& p) : player(p) {}
  Player& player;

  bool passes(const Entry& e) const { return !e.gated || !player.gated_; }

  void refresh(ShowRun& run) override { player.refresh(run); }
  bool wantsSound() const override {
    for (const Entry& e : player.listeners_)
      if (e.listener->wantsSound()) return true;
    return false;
  }
  void sound(ShowRun& run, const std::vector<std::int16_t>& s) override {
    // The sound handed over just before the landing refresh is the landing's.
    player.checkLanding(run);
    for (const Entry& e : player.listeners_)
      if (passes(e) && e.listener->wantsSound()) e.listener->sound(run, s);
  }
  void step(ShowRun& run, const StepEvent& s) override {
    player.steps_.push_back(s);
    for (const Entry& e : player.listeners_)
      if (passes(e)) e.listener->step(run, s);
  }
  void console(ShowRun& run, std::string_view text) override {
    for (const Entry& e : player.listeners_)
      if (passes(e)) e.listener->console(run, text);
  }
  void trace(ShowRun& run, const machine::TraceEvent& t) override {
    for (const Entry& e : player.listeners_)
      if (passes(e)) e.listener->trace(run, t);
  }
  void finished(ShowRun& run, const RunResult& r) override {
    if (player.restart_) return;
    // A seek past the end lands on the end: the listeners see it finish.
    player.gated_ = false;
    for (const Entry& e : player.listeners_) e.listener->finished(run, r);
  }
};

Player::Player(const RunOptions& options) : options_(options) {}

Player::~Player() = default;

void Player::listen(RunListener& listener) { listeners_.push_back({&listener, true}); }

void Player::record(RunListener& listener) {
  listeners_.push_back({&listener, false});
  recording_ = true;
}

RunResult Player::play(machine::Time start) {
  if (start > 0) {
    gated_ = true;
    target_ = start;
  }
  if (!gate_) gate_ = std::make_unique<Gate>(*this);
  for (;;) {
    run_.reset();
    run_ = std::make_unique<ShowRun>(options_);
    run_->listen(*gate_);
    current_ = run_.get();
    replayed_ = 0;
    steps_.clear();
    recent_.clear();
    lastRefresh_ = -1;
    restart_ = false;
    ++runs_;
    RunResult result = run_->run();
    current_ = nullptr;
    if (!restart_) return result;
  }
}

void Player::refresh(ShowRun& run) {
  machine::Machine& m = run.machine();
  const machine::Time now = m.now();
  // The keys of the log are sent at the refresh they were sent at live, and
  // before any listener of it: the same place among the machine's events.
  machine::Keyboard& kb = m.keyboard();
  while (replayed_ < log_.size() && log_[replayed_].at <= now) kb.send(log_[replayed_++].code);
  lastRefresh_ = now;
  recent_.push_back(now);
  if (recent_.size() > 256) recent_.pop_front();
  checkLanding(run);
  const bool open = !gated_;
  for (const Entry& e : listeners_) {
    if (!e.gated || open) e.listener->refresh(run);
    // A process forked to write a piece of the run listens to its own
    // listener alone from here.
    if (!run.listens(*gate_)) return;
  }
  if (restart_) throw StopRun{};
}

void Player::checkLanding(ShowRun& run) {
  if (!gated_) return;
  bool reached = toNextStep_ ? steps_.size() > stepsBefore_ : run.machine().now() >= target_;
  if (!reached) return;
  gated_ = false;
  toNextStep_ = false;
  std::vector<std::uint8_t> held;
  held.swap(held_);
  for (std::uint8_t code : held) sendKey(run, code);
  if (onLanded) onLanded(run);
}

void Player::sendKey(ShowRun& run, std::uint8_t code) {
  if (restart_) {
    // This run ends at this refresh: the key goes to the landing.
    held_.push_back(code);
    return;
  }
  log_.push_back({run.machine().now(), code});
  replayed_ = log_.size();
  run.machine().keyboard().send(code);
}

std::string Player::seek(machine::Time to) {
  to = std::max<machine::Time>(to, 0);
  if (!current_) {
    gated_ = true;
    target_ = to;
    return "";
  }
  const machine::Time now = current_->machine().now();
  bool back = to <= now;
  if (back && recording_) return "seeking back is off while files record the run from its start";
  if (back || restart_) {
    log_.erase(std::remove_if(log_.begin(), log_.end(), [to](const LoggedKey& k) { return k.at >= to; }), log_.end());
    restart_ = true;
  }
  gated_ = true;
  toNextStep_ = false;
  target_ = to;
  return "";
}

bool Player::seekNextStep() {
  const StepEvent* playing = stepPlaying();
  if (playing && plan_ && !plan_->steps.empty() && plan_->steps.back().name == playing->name) return false;
  machine::Time from = position();
  std::size_t begun = 0;
  for (const StepEvent& s : steps_) {
    // Only a seek back asked for in this refresh leaves known steps ahead.
    if (s.at > from) return seek(s.at).empty();
    ++begun;
  }
  gated_ = true;
  toNextStep_ = true;
  stepsBefore_ = begun;
  return true;
}

std::string Player::seekPreviousStep(machine::Time from, machine::Time grace) {
  const StepEvent* playing = nullptr;
  const StepEvent* before = nullptr;
  for (const StepEvent& s : steps_) {
    if (s.at > from) break;
    before = playing;
    playing = &s;
  }
  if (!playing) return seek(0);
  if (from - playing->at < grace && before) return seek(before->at);
  return seek(playing->at);
}

std::string Player::seekPreviousRefresh(machine::Time before) {
  // Only a refresh we passed: further back than the history, the start.
  machine::Time to = 0;
  for (machine::Time t : recent_)
    if (t < before) to = t;
  return seek(to);
}

const StepEvent* Player::stepAt(machine::Time t) const {
  const StepEvent* found = nullptr;
  for (const StepEvent& s : steps_) {
    if (s.at > t) break;
    found = &s;
  }
  return found;
}

}  // namespace host
