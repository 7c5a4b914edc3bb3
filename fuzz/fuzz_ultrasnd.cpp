// The sound card's environment variable as the program finds it, on
// arbitrary input. The first byte chooses the form: odd, the rest is the
// value of ULTRASND; even, the rest is the whole environment, one string a
// line. Besides not crashing, the reader must agree with the rules of the
// variable: found exactly when a string starts with "ULTRASND=", defaults
// kept when it is absent, and with four numbers in the value the base is
// the first in hexadecimal and the line the low byte of the fourth. Then
// the whole start-up runs with that environment on a fresh PC: the card's
// reset, upload and interrupt set-up at whatever port and line it names,
// and the way out through ESC, which silences the card and masks the line
// again. Under UBSan no value may reach anything undefined.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/run.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "show/frame/programImage.h"
#include "show/music/card.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The runs of decimal digits of a value: each is one number.
std::vector<std::string> digitRuns(const std::string& value) {
  std::vector<std::string> runs;
  std::string run;
  for (char c : value) {
    if (c == 0) break;
    if (isDigit(c)) {
      run.push_back(c);
    } else if (!run.empty()) {
      runs.push_back(run);
      run.clear();
    }
  }
  if (!run.empty()) runs.push_back(run);
  return runs;
}

std::uint32_t valueOf(const std::string& digits, std::uint32_t base) {
  std::uint32_t v = 0;
  for (char c : digits) v = v * base + static_cast<std::uint32_t>(c - '0');
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> env;
  if (data[0] & 1) {
    env = {"COMSPEC=C:\\COMMAND.COM", "ULTRASND=" + rest};
  } else {
    std::string line;
    for (char c : rest) {
      if (c == '\n') {
        env.push_back(line);
        line.clear();
      } else {
        line.push_back(c);
      }
    }
    env.push_back(line);
  }

  // The block as DOS lays it out: NUL after each string, an empty string at
  // the end. A string that is empty or holds a NUL ends it early.
  std::vector<std::string> block;
  for (const std::string& s : env) {
    std::size_t start = 0;
    bool ended = false;
    for (;;) {
      std::size_t nul = s.find('\0', start);
      std::string piece = s.substr(start, nul == std::string::npos ? std::string::npos : nul - start);
      if (piece.empty()) {
        ended = true;
        break;
      }
      block.push_back(piece);
      if (nul == std::string::npos) break;
      start = nul + 1;
    }
    if (ended) break;
  }

  // The reader touches nothing but the environment: one machine serves all
  // inputs, and the platform gets as little memory as it will take.
  static machine::Machine m([] {
    machine::MachineConfig mc;
    mc.soundCard = false;
    return mc;
  }());
  platform::PlatformConfig pc;
  pc.environment = env;
  pc.conventionalBytes = 4096;
  pc.extendedBytes = 0;
  platform::Platform p(m, pc);
  platform::PlatformScope scope(p);
  show::loadProgramImage();

  bool found = show::detectCard();
  const std::string* var = nullptr;
  for (const std::string& s : block) {
    if (s.compare(0, 9, "ULTRASND=") == 0) {
      var = &s;
      break;
    }
  }
  if (found != (var != nullptr) || show::cardPresent != (found ? 1 : 0)) __builtin_trap();
  if (!found && (show::gusBase != 0x220 || show::gusIrq != 11)) __builtin_trap();
  if (show::gusIrq > 255) __builtin_trap();
  if (show::voiceSelectPort != static_cast<std::uint16_t>(show::gusBase + 0x102) ||
      show::registerSelectPort != static_cast<std::uint16_t>(show::gusBase + 0x103) ||
      show::dataLowPort != static_cast<std::uint16_t>(show::gusBase + 0x104) ||
      show::dramDataPort != static_cast<std::uint16_t>(show::gusBase + 0x107))
    __builtin_trap();
  if (var) {
    std::vector<std::string> numbers = digitRuns(var->substr(9));
    if (!numbers.empty() && show::gusBase != static_cast<std::uint16_t>(valueOf(numbers[0], 16))) __builtin_trap();
    if (numbers.size() >= 4 && show::gusIrq != (valueOf(numbers[3], 10) & 0xFF)) __builtin_trap();
  }

  // Start-up, the first frames of effect A, then ESC and the shut-down.
  host::RunOptions run;
  run.platform.environment = env;
  run.keys.push_back({machine::picosFromMillis(420), 0x01});
  run.until = machine::picosFromMillis(600);
  // (A line the keyboard or the timer has takes their handler's place, as
  // it would on a real PC, so ESC need not end it: the run stops at 0.6 s.)
  host::ShowRun show(run);
  show.run();
  return 0;
}
