#pragma once
// What the DOS extender, the BIOS and DOS give the program, on top of the
// virtual PC: two bump arenas, interrupt handlers by line with the
// controller masks and the real-mode vector bookkeeping, BIOS video modes and
// keyboard services, DOS text output, the environment block and the exit.
//
// The show reaches all of it through the free functions of
// platform/services.h, which act on the current Platform.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"

namespace platform {

using InterruptHandler = void (*)();

// Thrown by exitToDos; unwinds from wherever the program left (an interrupt
// handler included) to the host that started it.
struct ExitToDos {
  int status;
};

struct PlatformConfig {
  // Free conventional memory above the program image, and extended memory.
  std::uint32_t conventionalBytes = 400 * 1024;
  std::uint32_t extendedBytes = 15 * 1024 * 1024;
  // DOS environment strings, NAME=value each, in order.
  std::vector<std::string> environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"};
  // The command line the user typed, shown on the text screen at start.
  std::string commandLine = "C:\\SHOW>show386";
};

struct ArenaTops {
  std::uint32_t conventional;
  std::uint32_t extended;
};

class Platform {
 public:
  // Physical layout of the virtual address space.
  static constexpr std::uint32_t kConventionalBase = 0x30000;
  static constexpr std::uint32_t kExtendedBase = 0x110000;

  Platform(machine::Machine& m, const PlatformConfig& config = {});
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  machine::Machine& machine() { return m_; }
  const PlatformConfig& config() const { return config_; }

  // --- memory ---------------------------------------------------------------
  void* allocate(std::uint32_t size);
  ArenaTops arenaTops() const { return tops_; }
  void setArenaTops(ArenaTops tops) { tops_ = tops; }
  std::uint32_t linearAddress(const void* p) const;
  std::uint32_t conventionalLimit() const { return kConventionalBase + config_.conventionalBytes; }
  std::uint32_t extendedLimit() const { return kExtendedBase + config_.extendedBytes; }

  // --- interrupts -----------------------------------------------------------
  InterruptHandler handler(int line) const { return handlers_[line & 15]; }
  void setHandler(int line, InterruptHandler h);
  void maskLine(int line);
  void unmaskLine(int line);
  std::uint32_t hookRealModeVector(int line);
  void setRealModeVector(int line, std::uint32_t vector);
  std::uint32_t realModeVector(int line) const;

  // --- BIOS -----------------------------------------------------------------
  void setVideoMode(std::uint8_t mode);
  std::uint8_t videoMode() const { return videoMode_; }
  bool keyWaiting();
  std::uint16_t readKey();
  std::size_t keysQueued() const;
  void teletype(char c);

  // --- DOS ------------------------------------------------------------------
  void printString(const char* text);  // up to its '$'
  void printChar(char c);
  const char* environment() const { return environment_.data(); }
  [[noreturn]] void exitToDos(int status);
  bool exited() const { return exited_; }
  int exitStatus() const { return exitStatus_; }

  // --- the show's own marks ---------------------------------------------------
  // The program names each step of its sequence as it begins ("effect-a",
  // "credits-page", ...). Costs no virtual time; a host reads the marks from
  // the trace as `step` events to know where the show is.
  void announceStep(const char* name);
  // The sound-card driver names the line its interrupt handler went on
  // (the `card-irq` event).
  void announceCardLine(int line);

  // Everything DOS printed goes here too (the host's standard output).
  std::function<void(std::string_view)> consoleOut;

  // The firmware's own handlers, which the program's handlers chain to.
  static void biosTimerHandler();
  static void biosKeyboardHandler();
  static void unusedLineHandler();

 private:
  void dispatch(int line);
  void programMode(std::uint8_t mode);
  void loadDefaultPalette(std::uint8_t mode);
  void loadFont();
  void scroll();
  void trace(std::string name, std::vector<std::pair<std::string, machine::TraceEvent::Value>> fields = {});

  machine::Machine& m_;
  PlatformConfig config_;
  std::uint8_t* ram_ = nullptr;  // calloc'd: pages stay untouched until used
  std::uint32_t ramSize_ = 0;
  ArenaTops tops_{};
  std::array<InterruptHandler, 16> handlers_{};
  std::array<std::uint32_t, 256> realModeVectors_{};
  std::array<std::uint32_t, 256> startVectors_{};
  std::uint8_t startMask_[2]{};
  std::vector<char> environment_;
  std::uint8_t videoMode_ = 3;
  int cursorRow_ = 0, cursorColumn_ = 0;
  std::array<std::uint16_t, 16> keyBuffer_{};
  int keyHead_ = 0, keyTail_ = 0;
  bool shift_ = false;
  bool exited_ = false;
  int exitStatus_ = 0;
};

// The platform the show's free functions act on.
Platform& current();
class PlatformScope {
 public:
  explicit PlatformScope(Platform& p);
  ~PlatformScope();

 private:
  Platform* previous_;
};

// Set-1 scan code to the character the BIOS gives (0 when none).
std::uint8_t asciiOfScanCode(std::uint8_t scan, bool shift);

}  // namespace platform
