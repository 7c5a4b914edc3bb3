#pragma once
// One run of the show on a fresh virtual PC: the machine, the platform, the
// key schedule, and the hooks through which a host watches it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "platform/platform.h"

namespace host {

struct ScheduledKey {
  machine::Time at;
  std::uint8_t scanCode;
};

struct RunOptions {
  machine::MachineConfig machine;
  platform::PlatformConfig platform;
  std::vector<ScheduledKey> keys;
  machine::Time until = machine::kNever;
  // How long DOS has been showing its prompt when the program starts.
  machine::Time startAt = machine::picosFromMillis(300);
};

struct RunResult {
  bool exited = false;  // the program left through DOS (otherwise: stopped)
  int status = 0;
  machine::Time end = 0;
  std::uint64_t refreshes = 0;
};

// Thrown from a listener to stop the machine where it stands.
struct StopRun {};

// The show names each step of its sequence as it begins.
struct StepEvent {
  machine::Time at;
  std::string name;  // "loader", "effect-a", "credits-page", ...
};

class ShowRun;

// One watcher of a run: an output, a front end, a signal watch. Every
// listener sees every event, in the order the listeners were added; nothing
// chains itself into another's callback.
class RunListener {
 public:
  virtual ~RunListener() = default;
  // At every start of the vertical retrace: the one place per refresh where
  // a host presents the picture, delivers input and paces.
  virtual void refresh(ShowRun&) {}
  // Everything the sound card played since the last call, interleaved
  // stereo 16-bit at the card's rate: handed over just before each refresh
  // and once more when the run ends. Only listeners that want the sound get
  // it; when none does, the card makes none (its voices, timers and
  // interrupts move on all the same).
  virtual bool wantsSound() const { return false; }
  virtual void sound(ShowRun&, const std::vector<std::int16_t>&) {}
  // A step of the sequence begins.
  virtual void step(ShowRun&, const StepEvent&) {}
  // Everything the program prints through DOS.
  virtual void console(ShowRun&, std::string_view) {}
  // Everything the platform reports (the trace), steps included.
  virtual void trace(ShowRun&, const machine::TraceEvent&) {}
  // The run ended (the program exited, or the run was stopped); the last
  // sound was handed over just before.
  virtual void finished(ShowRun&, const RunResult&) {}
};

// A listener made of plain functions, for tests and small tools.
struct RunHooks : RunListener {
  std::function<void(ShowRun&)> onRefresh;
  std::function<void(ShowRun&, const std::vector<std::int16_t>&)> onSound;
  std::function<void(ShowRun&, const StepEvent&)> onStep;
  std::function<void(ShowRun&, std::string_view)> onConsole;
  std::function<void(ShowRun&, const machine::TraceEvent&)> onTrace;
  std::function<void(ShowRun&, const RunResult&)> onFinished;

  void refresh(ShowRun& r) override {
    if (onRefresh) onRefresh(r);
  }
  bool wantsSound() const override { return static_cast<bool>(onSound); }
  void sound(ShowRun& r, const std::vector<std::int16_t>& s) override {
    if (onSound) onSound(r, s);
  }
  void step(ShowRun& r, const StepEvent& e) override {
    if (onStep) onStep(r, e);
  }
  void console(ShowRun& r, std::string_view t) override {
    if (onConsole) onConsole(r, t);
  }
  void trace(ShowRun& r, const machine::TraceEvent& e) override {
    if (onTrace) onTrace(r, e);
  }
  void finished(ShowRun& r, const RunResult& res) override {
    if (onFinished) onFinished(r, res);
  }
};

class ShowRun {
 public:
  explicit ShowRun(const RunOptions& options);
  ~ShowRun();
  ShowRun(const ShowRun&) = delete;
  ShowRun& operator=(const ShowRun&) = delete;

  machine::Machine& machine() { return *machine_; }
  platform::Platform& platform() { return *platform_; }
  const RunOptions& options() const { return options_; }

  // Adds a listener after those already added; it must outlive the run.
  void listen(RunListener& listener);
  // From the next event on, `listener` is the only one (a process forked
  // from a run to write a part of it must leave the others' outputs alone).
  // Callable from inside a listener's callback.
  void listenOnly(RunListener& listener);
  // Whether `listener` still hears the run (a listener that hands events on
  // stops when one it called has taken the run over).
  bool listens(const RunListener& listener) const;

  // Loads the program and runs it to its exit, or until `until` or a
  // listener throws StopRun.
  RunResult run();

 private:
  void pumpAudio();
  void dispatchTrace(const machine::TraceEvent& e);

  RunOptions options_;
  std::vector<RunListener*> listeners_;
  bool soundWanted_ = false;
  std::vector<std::int16_t> audio_;
  std::unique_ptr<machine::Machine> machine_;
  std::unique_ptr<platform::Platform> platform_;
};

// The steps of a run and where it ends, found by running it headless and
// unpresented (about a third of a second for the whole show).
struct Timeline {
  std::vector<StepEvent> steps;
  RunResult result;
  // The step playing at `t` (the last that began at or before it), or null.
  const StepEvent* stepAt(machine::Time t) const;
  const StepEvent* find(std::string_view name) const;
};
Timeline timelineOf(const RunOptions& options);

// Key names of the command line: esc, space, enter, tab, a-z, 0-9.
std::optional<std::uint8_t> scanCodeOfKeyName(std::string_view name);

}  // namespace host
