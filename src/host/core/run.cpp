#include "host/core/run.h"

#include "show/frame/programImage.h"
#include "show/frame/sequencer.h"

namespace host {

ShowRun::ShowRun(const RunOptions& options) : options_(options) {
  machine_ = std::make_unique<machine::Machine>(options_.machine);
  platform_ = std::make_unique<platform::Platform>(*machine_, options_.platform);
}

ShowRun::~ShowRun() {
  machine_->vga().onRetraceStart = nullptr;
  machine_->trace().setSink(nullptr);
}

RunResult ShowRun::run() {
  machine::Machine& m = *machine_;
  platform::PlatformScope scope(*platform_);
  if (onTrace) m.trace().setSink(onTrace);
  platform_->consoleOut = onConsole;
  m.vga().onRetraceStart = [this] {
    pumpAudio();
    if (onRefresh) onRefresh();
  };
  for (const ScheduledKey& k : options_.keys) {
    std::uint8_t code = k.scanCode;
    m.events().schedule(k.at, [&m, code] { m.keyboard().pressAndRelease(code); });
  }
  if (options_.until != machine::kNever) {
    m.events().schedule(options_.until, [] { throw StopRun{}; });
  }
  RunResult result;
  std::uint64_t firstRefresh = m.vga().refreshCount();
  show::loadProgramImage();
  try {
    while (m.now() < options_.startAt) m.idle(options_.startAt);
    show::runShow();
  } catch (const platform::ExitToDos& e) {
    result.exited = true;
    result.status = e.status;
  } catch (const StopRun&) {
    result.exited = false;
  }
  pumpAudio();
  result.end = m.now();
  result.refreshes = m.vga().refreshCount() - firstRefresh;
  return result;
}

void ShowRun::pumpAudio() {
  machine::Gf1* card = machine_->gf1();
  if (!onAudio || !card) return;
  card->catchUp();
  audio_.clear();
  card->takeAudio(audio_);
  if (!audio_.empty()) onAudio(audio_);
}

std::optional<std::uint8_t> scanCodeOfKeyName(std::string_view name) {
  if (name == "esc") return 0x01;
  if (name == "space") return 0x39;
  if (name == "enter") return 0x1C;
  if (name == "tab") return 0x0F;
  if (name.size() == 1) {
    static const char kRows[] = "qwertyuiop";
    static const char kRow2[] = "asdfghjkl";
    static const char kRow3[] = "zxcvbnm";
    char c = name[0];
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(0x02 + (c - '1'));
    if (c == '0') return 0x0B;
    for (int i = 0; kRows[i]; ++i)
      if (kRows[i] == c) return static_cast<std::uint8_t>(0x10 + i);
    for (int i = 0; kRow2[i]; ++i)
      if (kRow2[i] == c) return static_cast<std::uint8_t>(0x1E + i);
    for (int i = 0; kRow3[i]; ++i)
      if (kRow3[i] == c) return static_cast<std::uint8_t>(0x2C + i);
  }
  return std::nullopt;
}

}  // namespace host
