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

// Thrown from a hook to stop the machine where it stands.
struct StopRun {};

class ShowRun {
 public:
  explicit ShowRun(const RunOptions& options);
  ~ShowRun();

  machine::Machine& machine() { return *machine_; }
  platform::Platform& platform() { return *platform_; }

  // At every start of the vertical retrace: the one place per refresh where
  // a host presents the picture, takes the sound, delivers input and paces.
  std::function<void()> onRefresh;
  // Everything the program prints through DOS.
  std::function<void(std::string_view)> onConsole;
  // Everything the platform reports (the trace).
  std::function<void(const machine::TraceEvent&)> onTrace;
  // Everything the sound card played, interleaved stereo 16-bit at the
  // card's rate: handed over just before each onRefresh and once more when
  // the run ends. Without this hook the card's output is left to whoever
  // takes it from the card.
  std::function<void(const std::vector<std::int16_t>&)> onAudio;

  // Loads the program and runs it to its exit, or until `until` or a hook
  // throws StopRun.
  RunResult run();

 private:
  void pumpAudio();

  RunOptions options_;
  std::vector<std::int16_t> audio_;
  std::unique_ptr<machine::Machine> machine_;
  std::unique_ptr<platform::Platform> platform_;
};

// Key names of the command line: esc, space, enter, tab, a-z, 0-9.
std::optional<std::uint8_t> scanCodeOfKeyName(std::string_view name);

}  // namespace host
