#pragma once
// The command line of show386: one table of options, from which the parser,
// --help and the manual page are all made, so that none can drift from the
// others.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/run.h"

namespace host {

struct PngRequest {
  machine::Time at;
  std::string path;
};

struct Options {
  bool help = false;
  bool version = false;
  bool headless = false;
  machine::Time until = machine::kNever;
  std::vector<ScheduledKey> keys;
  std::vector<PngRequest> pngs;
  std::string frameHashes;
  std::string trace;
  // The sound card's environment variable: the factory setting of the card
  // the machine has, left out with --no-sound, or given with --ultrasnd.
  bool noSound = false;
  bool ultrasndGiven = false;
  std::string ultrasnd;
  std::string wav;
  // Keeping the show: a video through ffmpeg, a contact sheet.
  std::string video;
  std::string contactSheet;
  // The window: run unpresented to this virtual time first, or to the
  // start of the step named (found by a run with the same keys); size, mode.
  machine::Time seek = 0;
  std::string seekStep;
  // Print the steps of the run with their start times, and nothing else.
  bool listSteps = false;
  int scale = 3;  // the window is scale x (320 x 240)
  bool fullscreen = false;
  bool integerScaling = false;
  bool squareAspect = false;  // --aspect square: every scanned dot square
  bool stats = false;         // figures of the presentation at the end

  // The long names of the options given, in order (repeats included).
  std::vector<std::string> given;
  bool gave(std::string_view name) const;
};

// One option of the command line.
struct OptionSpec {
  const char* name;                // "--until"
  const char* argument = nullptr;  // "SECONDS" when it takes a value; null for a switch
  const char* meaning = "";        // for --help and the manual, one or two sentences
  const char* alias = nullptr;     // a short form ("-h"), or null
  bool repeatable = false;         // may be given more than once (each counts)
  bool windowOnly = false;         // has an effect only in the window
  bool withContactSheet = false;   // has an effect on the contact sheet's runs
  // Checks the value (empty for a switch) and takes it into the options:
  // an error line, or "".
  std::string (*take)(Options&, const std::string& value) = nullptr;
};

// Every option, in the order --help lists them.
const std::vector<OptionSpec>& optionTable();

inline constexpr const char* kDefaultUltrasnd = "240,3,3,5,5";

// The DOS environment the options give the program: the platform's usual
// strings plus ULTRASND unless --no-sound.
std::vector<std::string> environmentFor(const Options& options);

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line is good
};

// Reads the arguments (without the program name) by the table: --opt value
// or --opt=value, -- ends the options, and options that cannot go together
// or cannot take effect are an error.
ParseResult parseCommandLine(const std::vector<std::string>& args);

// Seconds as written on the command line ("12", "0.5", "143.25") to exact
// picoseconds; false for anything else (signs, exponents, junk, > 1e6 s).
bool parseSeconds(const std::string& text, machine::Time& out);

// Seconds as --png-at and --until read them back to the same picosecond:
// as few decimals as that takes ("12", "0.5", "143.000000000001").
std::string secondsText(machine::Time t);

// The --help text, every line within 79 columns.
std::string usageText();

// --seek NAME: the start of that step in `timeline`, or an error line
// naming the steps there are.
std::string resolveSeekStep(const std::string& name, const Timeline& timeline, machine::Time& out);

// The lines --list-steps prints: seconds and name, one step a line.
std::string stepListText(const Timeline& timeline);

// User text as it may appear inside a one-line message: control bytes
// escaped, very long values cut short.
std::string shown(const std::string& text);

}  // namespace host
