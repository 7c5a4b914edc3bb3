#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/ports.h"
#include "platform/services.h"

namespace platform {

namespace {
Platform* gCurrent = nullptr;

// The two controllers have lines 0 to 15. A program told of another line
// (ULTRASND may say anything up to 255) installs and unmasks it without
// noticing; that line never fires, and the calls for it change nothing.
bool isLine(int line) { return line >= 0 && line <= 15; }

// Real-mode vector numbers of the hardware lines as DOS leaves the
// controllers: 08h-0Fh for lines 0-7, 70h-77h for lines 8-15.
int vectorOfLine(int line) { return line < 8 ? 0x08 + line : 0x70 + (line - 8); }

// Where the extender's pass-up stubs live in real-mode memory.
constexpr std::uint32_t kPassUpSegment = 0x0C80;
}  // namespace

Platform& current() {
  if (!gCurrent) {
    std::abort();  // a show call outside any running machine is a programming error
  }
  return *gCurrent;
}

PlatformScope::PlatformScope(Platform& p) : previous_(gCurrent) { gCurrent = &p; }
PlatformScope::~PlatformScope() { gCurrent = previous_; }

Platform::Platform(machine::Machine& m, const PlatformConfig& config) : m_(m), config_(config) {
  ramSize_ = extendedLimit();
  ram_ = static_cast<std::uint8_t*>(std::calloc(ramSize_, 1));
  if (!ram_) throw std::bad_alloc();
  tops_ = {kConventionalBase, kExtendedBase};

  for (const std::string& s : config_.environment) {
    environment_.insert(environment_.end(), s.begin(), s.end());
    environment_.push_back('\0');
  }
  environment_.push_back('\0');
  environment_.push_back('\0');

  // The firmware vectors of a PC as DOS runs it: BIOS code in the F000 segment.
  for (int v = 0; v < 256; ++v) realModeVectors_[v] = 0xF0000000u | static_cast<std::uint32_t>(0xE000 + v * 16);
  handlers_.fill(&Platform::unusedLineHandler);
  handlers_[0] = &Platform::biosTimerHandler;
  handlers_[1] = &Platform::biosKeyboardHandler;
  m_.setInterruptSink([this](int line) { dispatch(line); });

  PlatformScope scope(*this);
  // Power-on self test leaves the timer at its standard rate and a text
  // screen on which the user started the program.
  setStandardTimerRate();
  programMode(3);
  for (char c : config_.commandLine) teletype(c);
  teletype('\r');
  teletype('\n');
  startVectors_ = realModeVectors_;
  startMask_[0] = m_.pic().mask(0);
  startMask_[1] = m_.pic().mask(1);
  m_.setInterruptFlag(true);

  m_.pit().onProgrammed = [this](int mode, std::uint32_t divisor) {
    trace("timer", {{"channel", std::int64_t{0}}, {"mode", std::int64_t{mode}}, {"divisor", std::int64_t{divisor}}});
  };
}

Platform::~Platform() {
  m_.pit().onProgrammed = nullptr;
  m_.setInterruptSink(nullptr);
  std::free(ram_);
}

void Platform::announceStep(const char* name) { trace("step", {{"name", std::string(name)}}); }
void Platform::announceCardLine(int line) { trace("card-irq", {{"line", std::int64_t{line}}}); }

void Platform::trace(std::string name, std::vector<std::pair<std::string, machine::TraceEvent::Value>> fields) {
  m_.trace().emit(m_.now(), std::move(name), std::move(fields));
}

// ------------------------------------------------------------------ memory ---

void* Platform::allocate(std::uint32_t size) {
  if (size <= conventionalLimit() - tops_.conventional) {
    void* p = ram_ + tops_.conventional;
    tops_.conventional += size;
    return p;
  }
  if (size <= extendedLimit() - tops_.extended) {
    void* p = ram_ + tops_.extended;
    tops_.extended += size;
    return p;
  }
  return nullptr;
}

std::uint32_t Platform::linearAddress(const void* p) const {
  auto* b = static_cast<const std::uint8_t*>(p);
  if (b >= ram_ && b < ram_ + ramSize_) return static_cast<std::uint32_t>(b - ram_);
  return 0;
}

// -------------------------------------------------------------- interrupts ---

void Platform::dispatch(int line) {
  InterruptHandler h = handlers_[line & 15];
  (h ? h : &Platform::unusedLineHandler)();
}

void Platform::setHandler(int line, InterruptHandler h) {
  if (isLine(line)) handlers_[line] = h;
  trace("irq-handler", {{"line", std::int64_t{line}}});
}

void Platform::maskLine(int line) {
  if (!isLine(line)) return;
  if (line < 8) {
    m_.out8(kPicMask, static_cast<std::uint8_t>(m_.in8(kPicMask) | (1u << line)));
  } else {
    m_.out8(kSlavePicMask, static_cast<std::uint8_t>(m_.in8(kSlavePicMask) | (1u << (line - 8))));
  }
}

void Platform::unmaskLine(int line) {
  if (!isLine(line)) return;
  if (line < 8) {
    m_.out8(kPicMask, static_cast<std::uint8_t>(m_.in8(kPicMask) & ~(1u << line)));
  } else {
    m_.out8(kSlavePicMask, static_cast<std::uint8_t>(m_.in8(kSlavePicMask) & ~(1u << (line - 8))));
    // A slave line reaches the processor only through the cascade.
    m_.out8(kPicMask, static_cast<std::uint8_t>(m_.in8(kPicMask) & ~0x04u));
  }
}

std::uint32_t Platform::hookRealModeVector(int line) {
  if (!isLine(line)) return 0;
  int v = vectorOfLine(line);
  std::uint32_t previous = realModeVectors_[v];
  realModeVectors_[v] = (kPassUpSegment << 16) | static_cast<std::uint32_t>(v * 8);
  return previous;
}

void Platform::setRealModeVector(int line, std::uint32_t vector) {
  if (isLine(line)) realModeVectors_[vectorOfLine(line)] = vector;
}

std::uint32_t Platform::realModeVector(int line) const {
  return isLine(line) ? realModeVectors_[vectorOfLine(line)] : 0;
}

void Platform::biosTimerHandler() {
  // Time of day would advance here; the show never reads it.
  current().machine().out8(kPicCommand, kEndOfInterrupt);
}

void Platform::unusedLineHandler() {
  machine::Machine& m = current().machine();
  if (m.pic().inService(1)) m.out8(kSlavePicCommand, kEndOfInterrupt);
  m.out8(kPicCommand, kEndOfInterrupt);
}

void Platform::biosKeyboardHandler() {
  Platform& p = current();
  machine::Machine& m = p.m_;
  std::uint8_t code = m.in8(kKeyboardData);
  std::uint8_t key = code & 0x7F;
  bool release = (code & 0x80) != 0;
  // Shift, Ctrl, Alt and the locks only change the BIOS's flags; they put
  // nothing in the keyboard buffer.
  const bool modifier = key == 0x1D || key == 0x38 || key == 0x3A || key == 0x45 || key == 0x46;
  if (key == 0x2A || key == 0x36) {
    p.shift_ = !release;
  } else if (!release && code != 0xE0 && !modifier) {
    int next = (p.keyTail_ + 1) % static_cast<int>(p.keyBuffer_.size());
    // A full buffer drops the key (the BIOS would beep).
    if (next != p.keyHead_) {
      p.keyBuffer_[p.keyTail_] = static_cast<std::uint16_t>((code << 8) | asciiOfScanCode(code, p.shift_));
      p.keyTail_ = next;
    }
  }
  m.out8(kPicCommand, kEndOfInterrupt);
}

std::uint8_t asciiOfScanCode(std::uint8_t scan, bool shift) {
  static const char kLower[] =
      "\0\x1b"
      "1234567890-=\b\t"
      "qwertyuiop[]\r\0"
      "asdfghjkl;'`\0\\"
      "zxcvbnm,./\0*\0 ";
  static const char kUpper[] =
      "\0\x1b"
      "!@#$%^&*()_+\b\t"
      "QWERTYUIOP{}\r\0"
      "ASDFGHJKL:\"~\0|"
      "ZXCVBNM<>?\0*\0 ";
  if (scan >= sizeof(kLower) - 1) return 0;
  return static_cast<std::uint8_t>(shift ? kUpper[scan] : kLower[scan]);
}

// --------------------------------------------------------------- keyboard ---

bool Platform::keyWaiting() {
  // Like the real service, a call gives pending interrupts their chance.
  m_.spend(m_.config().portAccessCost);
  return keyHead_ != keyTail_;
}

std::size_t Platform::keysQueued() const {
  int n = static_cast<int>(keyBuffer_.size());
  return static_cast<std::size_t>((keyTail_ - keyHead_ + n) % n);
}

std::uint16_t Platform::readKey() {
  bool wasEnabled = m_.interruptFlag();
  while (keyHead_ == keyTail_) {
    if (!m_.interruptFlag()) m_.setInterruptFlag(true);  // the service waits with interrupts on
    if (m_.events().nextTime() == machine::kNever) break;
    m_.idle();
  }
  if (!wasEnabled) m_.setInterruptFlag(false);
  if (keyHead_ == keyTail_) return 0;
  std::uint16_t k = keyBuffer_[keyHead_];
  keyHead_ = (keyHead_ + 1) % static_cast<int>(keyBuffer_.size());
  return k;
}

// -------------------------------------------------------------------- DOS ---

void Platform::printString(const char* text) {
  std::string s;
  for (const char* c = text; *c != '$'; ++c) s.push_back(*c);
  trace("dos-print", {{"text", s}});
  // Character by character, as DOS does: an interrupt that ends the program
  // half way leaves half the text on the screen and on the host's output.
  for (char c : s) {
    if (consoleOut) consoleOut(std::string_view(&c, 1));
    teletype(c);
  }
}

void Platform::printChar(char c) {
  std::string s(1, c);
  trace("dos-print", {{"text", s}});
  if (consoleOut) consoleOut(s);
  teletype(c);
}

void Platform::exitToDos(int status) {
  // The extender hands the machine back as it found it: controller masks and
  // real-mode vectors, and the firmware's handlers on every line.
  m_.out8(kPicMask, startMask_[0]);
  m_.out8(kSlavePicMask, startMask_[1]);
  realModeVectors_ = startVectors_;
  handlers_.fill(&Platform::unusedLineHandler);
  handlers_[0] = &Platform::biosTimerHandler;
  handlers_[1] = &Platform::biosKeyboardHandler;
  exited_ = true;
  exitStatus_ = status;
  trace("exit", {{"status", std::int64_t{status}}});
  throw ExitToDos{status};
}

}  // namespace platform
