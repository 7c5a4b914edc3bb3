/*
 * Plays the show once on a virtual machine and passes what happens to the listeners. run()
 * installs callbacks for trace, console and retrace, and each of them walks listeners_ by index.
 * At a retrace the sound is handed over first, then the refresh. The show runs inside one call and
 * is left by exception, either ExitToDos or StopRun; after that the remaining sound and finished()
 * go out. timelineOf() uses the same path just to collect steps.
 */
#include "host/core/run.h"

#include "show/frame/programImage.h"
#include "show/frame/sequencer.h"

namespace host {

ShowRun::ShowRun(const RunOptions& options) : options_(options) {
  machine_ = std::make_unique<machine::Machine>(options_.machine);
  platform_ = std::make_unique<platform::Platform>(*machine_, options_.platform);
}

// The callbacks capture this, so they are cleared before the members go; platform_ is destroyed
// before the machine_ it was built on.
ShowRun::~ShowRun() {
  machine_->vga().onRetraceStart = nullptr;
  machine_->trace().setSink(nullptr);
  platform_->consoleOut = nullptr;
}

void ShowRun::listen(RunListener& listener) {
  listeners_.push_back(&listener);
  // wantsSound() is asked here, so a listener must be set up for sound before it is added: a
  // Recorder opened, a RunHooks given its onSound.
  soundWanted_ = soundWanted_ || listener.wantsSound();
}

void ShowRun::listenOnly(RunListener& listener) {
  // May happen in the middle of a dispatch loop. Those loops reread size() at each turn: if the
  // second of three listeners calls this, the index goes to 2, the size is 1 and the loop ends.
  listeners_.assign(1, &listener);
  soundWanted_ = listener.wantsSound();
  if (machine::Gf1* card = machine_->gf1()) card->setListened(soundWanted_);
}

bool ShowRun::listens(const RunListener& listener) const {
  for (const RunListener* l : listeners_)
    if (l == &listener) return true;
  return false;
}

void ShowRun::dispatchTrace(const machine::TraceEvent& e) {
  for (std::size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->trace(*this, e);
  // Steps are derived from the trace: an event called "step" counts only if its "name" field holds
  // a string.
  if (e.name != "step") return;
  for (const auto& [key, value] : e.fields) {
    if (key != "name") continue;
    if (const auto* name = std::get_if<std::string>(&value)) {
      StepEvent step{e.t, *name};
      for (std::size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->step(*this, step);
    }
  }
}

RunResult ShowRun::run() {
  machine::Machine& m = *machine_;
  platform::PlatformScope scope(*platform_);
  // The events are few (mode sets, timer counts, steps), so the trace is
  // always taken: the steps reach the listeners through it.
  m.trace().setSink([this](const machine::TraceEvent& e) { dispatchTrace(e); });
  platform_->consoleOut = [this](std::string_view text) {
    for (std::size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->console(*this, text);
  };
  // With no listener for the sound the card need not make the samples
  // nobody hears.
  if (machine::Gf1* card = m.gf1()) card->setListened(soundWanted_);
  m.vga().onRetraceStart = [this] {
    pumpAudio();
    for (std::size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->refresh(*this);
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
  // The wait for startAt is inside the try as well, so a StopRun during it still gives a result.
  // Other exceptions pass through, and finished() is then not called.
  try {
    while (m.now() < options_.startAt) m.idle(options_.startAt);
    show::runShow();
  } catch (const platform::ExitToDos& e) {
    result.exited = true;
    result.status = e.status;
  } catch (const StopRun&) {
    result.exited = false;
  }
  // Hands over the sound made since the last retrace, before finished() lets listeners close their
  // files.
  pumpAudio();
  result.end = m.now();
  result.refreshes = m.vga().refreshCount() - firstRefresh;
  for (std::size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->finished(*this, result);
  return result;
}

void ShowRun::pumpAudio() {
  machine::Gf1* card = machine_->gf1();
  if (!soundWanted_ || !card) return;
  card->catchUp();
  audio_.clear();
  card->takeAudio(audio_);
  if (audio_.empty()) return;
  for (std::size_t i = 0; i < listeners_.size(); ++i)
    if (listeners_[i]->wantsSound()) listeners_[i]->sound(*this, audio_);
}

const StepEvent* Timeline::stepAt(machine::Time t) const {
  const StepEvent* found = nullptr;
  // Relies on steps being in time order: with steps at 0, 5 and 9 s, 7 s gives the second.
  for (const StepEvent& s : steps)
    if (s.at <= t) found = &s;
  return found;
}

const StepEvent* Timeline::find(std::string_view name) const {
  for (const StepEvent& s : steps)
    if (s.name == name) return &s;
  return nullptr;
}

Timeline timelineOf(const RunOptions& options) {
  Timeline timeline;
  ShowRun probe(options);
  RunHooks hooks;
  hooks.onStep = [&timeline](ShowRun&, const StepEvent& e) { timeline.steps.push_back(e); };
  probe.listen(hooks);
  timeline.result = probe.run();
  return timeline;
}

std::optional<std::uint8_t> scanCodeOfKeyName(std::string_view name) {
  if (name == "esc") return 0x01;
  if (name == "space") return 0x39;
  if (name == "enter") return 0x1C;
  if (name == "tab") return 0x0F;
  if (name.size() == 1) {
    // A letter's place in its keyboard row is added to the row's first code: 'd' is third in its
    // row, so 0x1E + 2 = 0x20. Capitals match nothing.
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
