#pragma once
// The command line of show386.
#include <string>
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
  // The window: run unpresented to this virtual time first; size, mode.
  machine::Time seek = 0;
  int scale = 3;  // the window is scale x (320 x 240)
  bool fullscreen = false;
  bool integerScaling = false;
  bool squareAspect = false;  // --aspect square: every scanned dot square
};

inline constexpr const char* kDefaultUltrasnd = "240,3,3,5,5";

// The DOS environment the options give the program: the platform's usual
// strings plus ULTRASND unless --no-sound.
std::vector<std::string> environmentFor(const Options& options);

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line is good
};

ParseResult parseCommandLine(const std::vector<std::string>& args);

// Seconds as written on the command line ("12", "0.5", "143.25") to exact
// picoseconds; false for anything else (signs, exponents, junk, > 1e6 s).
bool parseSeconds(const std::string& text, machine::Time& out);

std::string usageText();

// User text as it may appear inside a one-line message: control bytes
// escaped, very long values cut short.
std::string shown(const std::string& text);

}  // namespace host
