/*
 * Turns the arguments of show386 into an Options value or a one-line error, and builds the texts
 * that go with them. kOptions drives it: parseCommandLine looks each name up there, notes it in
 * given and calls the entry's take to check and store the value, and usageText lists the same
 * entries. Once the arguments are read, crossCheck judges the combination from given and the
 * stored values. Errors travel as strings, with an empty one meaning success. A step named with
 * --seek stays a name until resolveSeekStep is handed a timeline.
 */
#include "host/core/cli.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>

namespace host {

// Works in integers throughout, so nothing is lost to floating point: "0.5" gives whole 0 and frac
// 5, which is then padded to 500000000000. "5." and ".5" both pass, a lone "." does not. On false,
// out keeps its old value.
bool parseSeconds(const std::string& text, machine::Time& out) {
  if (text.empty() || text.size() > 32) return false;
  std::int64_t whole = 0;
  std::size_t i = 0;
  int digits = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    whole = whole * 10 + (text[i] - '0');
    // Tested at each digit, so whole cannot overflow however many digits follow, and the product
    // with kPicosPerSecond below stays near 1e18, well inside 64 bits.
    if (whole > 1'000'000) return false;
    ++digits;
  }
  std::int64_t frac = 0;
  int fracDigits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      // Digits past the twelfth are finer than a picosecond: they are dropped, not rounded, but
      // must still be digits.
      if (fracDigits < 12) {
        frac = frac * 10 + (text[i] - '0');
        ++fracDigits;
      }
      ++digits;
    }
  }
  if (i != text.size() || digits == 0) return false;
  while (fracDigits < 12) {
    frac *= 10;
    ++fracDigits;
  }
  out = whole * machine::kPicosPerSecond + frac;
  return true;
}

// The bytes are taken as unsigned: with a signed char, those from 0x80 up would compare below 0x20
// and be escaped, while here they pass through unchanged.
std::string shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // The length tested is that of the escaped output, before the next byte is added. So 61 plain
    // characters come out whole, and 62 come out as the first 61 and the dots.
    if (out.size() > 60) {
      out += "...";
      break;
    }
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Prints all twelve decimals, then strips the zeros at the end: half a second goes from
// 0.500000000000 to 0.5. The point stops the stripping, so 100 s becomes "100." and then "100",
// with its own zeros kept.
std::string secondsText(machine::Time t) {
  // Appended rather than "-" + ...: GCC 12 at -O3 warns wrongly (-Wrestrict)
  // about a literal plus a temporary string; so too in parseCommandLine.
  if (t < 0) return std::string("-").append(secondsText(-t));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%" PRId64 ".%012" PRId64, t / machine::kPicosPerSecond, t % machine::kPicosPerSecond);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

bool Options::gave(std::string_view name) const { return std::find(given.begin(), given.end(), name) != given.end(); }

namespace {
// "SECONDS:REST" with a non-empty REST.
bool splitTimed(const std::string& value, machine::Time& at, std::string& rest) {
  // The first colon splits, so REST may hold more of them: 12:a:b.png is second 12 and the file
  // a:b.png.
  auto colon = value.find(':');
  if (colon == std::string::npos) return false;
  if (!parseSeconds(value.substr(0, colon), at)) return false;
  rest = value.substr(colon + 1);
  return !rest.empty();
}

// Step names are lower-case words joined by hyphens ("effect-d").
bool isStepName(const std::string& v) {
  if (v.empty() || v.size() > 32 || v.front() == '-' || v.back() == '-') return false;
  for (char c : v)
    if (!(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9') && c != '-') return false;
  return true;
}

std::string seconds(const char* option, const std::string& v, machine::Time& out) {
  if (parseSeconds(v, out)) return "";
  return std::string(option) + " wants seconds of virtual time, got '" + shown(v) + "'";
}

// A file to write: "-" is standard output; an empty name is no file.
std::string path(const char* option, const std::string& v, std::string& out) {
  if (v.empty()) return std::string(option) + " wants a file name (or - for standard output)";
  out = v;
  return "";
}

// The order here is the order of --help and also the order in which crossCheck looks for
// conflicts. The take functions capture nothing, as they must to fit the plain function pointer in
// OptionSpec, so what they learn goes into the Options passed in. An entry that leaves out
// withContactSheet is refused by crossCheck next to --contact-sheet.
const std::vector<OptionSpec> kOptions = {
    {.name = "--headless",
     .meaning = "no window and no audio device; as fast as the CPU allows",
     .withContactSheet = true,
     .take =
         [](Options& o, const std::string&) {
           o.headless = true;
           return std::string();
         }},
    {.name = "--until",
     .argument = "SECONDS",
     .meaning = "stop the machine at that virtual time",
     .take = [](Options& o, const std::string& v) { return seconds("--until", v, o.until); }},
    {.name = "--key",
     .argument = "SECONDS:NAME",
     .meaning = "press and release a key then (esc, space, enter, tab, a-z, 0-9); repeatable",
     .repeatable = true,
     .take =
         [](Options& o, const std::string& v) {
           machine::Time at;
           std::string name;
           if (!splitTimed(v, at, name)) return "--key wants SECONDS:NAME, got '" + shown(v) + "'";
           auto code = scanCodeOfKeyName(name);
           if (!code) return "--key: unknown key name '" + shown(name) + "' (esc, space, enter, tab, a-z, 0-9)";
           o.keys.push_back({at, *code});
           return std::string();
         }},
    {.name = "--png-at",
     .argument = "SECONDS:FILE",
     .meaning = "write the picture shown at that virtual time; repeatable",
     .repeatable = true,
     .take =
         [](Options& o, const std::string& v) {
           PngRequest p;
           if (!splitTimed(v, p.at, p.path)) return "--png-at wants SECONDS:FILE, got '" + shown(v) + "'";
           o.pngs.push_back(p);
           return std::string();
         }},
    {.name = "--frame-hashes",
     .argument = "FILE",
     .meaning = "one line per refresh: index, seconds, picture hash",
     .take = [](Options& o, const std::string& v) { return path("--frame-hashes", v, o.frameHashes); }},
    {.name = "--trace",
     .argument = "FILE",
     .meaning = "JSON lines, one per platform event",
     .take = [](Options& o, const std::string& v) { return path("--trace", v, o.trace); }},
    {.name = "--wav",
     .argument = "FILE",
     .meaning = "everything the sound card played, 44.1 kHz 16-bit stereo",
     .take = [](Options& o, const std::string& v) { return path("--wav", v, o.wav); }},
    {.name = "--video",
     .argument = "FILE",
     .meaning = "the show (or up to --until) as .mp4 or .webm through ffmpeg",
     .take = [](Options& o, const std::string& v) { return path("--video", v, o.video); }},
    {.name = "--contact-sheet",
     .argument = "FILE",
     .meaning = "one PNG with a labelled frame of every effect and page",
     .withContactSheet = true,
     .take = [](Options& o, const std::string& v) { return path("--contact-sheet", v, o.contactSheet); }},
    {.name = "--seek",
     .argument = "SECONDS|STEP",
     .meaning = "window: run unpresented to that virtual time, or to the start of that step (effect-d, ...), "
                "then play",
     .windowOnly = true,
     .take =
         [](Options& o, const std::string& v) {
           // Seconds are tried first, so a value of digits alone is a time even though isStepName
           // would accept it too.
           if (parseSeconds(v, o.seek)) return std::string();
           if (!isStepName(v))
             return "--seek wants seconds of virtual time or a step's name (see --list-steps), got '" + shown(v) + "'";
           // The step's time is not known yet. With 0 here, the comparison of seek with --until in
           // crossCheck passes; resolveSeekStep finds the time for the name later.
           o.seek = 0;
           o.seekStep = v;
           return std::string();
         }},
    {.name = "--list-steps",
     .meaning = "print the steps of the run with their start times, and nothing else",
     .take =
         [](Options& o, const std::string&) {
           o.listSteps = true;
           return std::string();
         }},
    {.name = "--scale",
     .argument = "N",
     .meaning = "window: N x 320 x 240 to start with (1-8, default 3)",
     .windowOnly = true,
     .take =
         [](Options& o, const std::string& v) {
           // Just one character from 1 to 8 passes, so 10 and 03 are refused and the subtraction
           // below needs no further check.
           if (v.size() != 1 || v[0] < '1' || v[0] > '8')
             return "--scale wants a whole number from 1 to 8, got '" + shown(v) + "'";
           o.scale = v[0] - '0';
           return std::string();
         }},
    {.name = "--fullscreen",
     .meaning = "window: start in fullscreen (Alt+Enter toggles)",
     .windowOnly = true,
     .take =
         [](Options& o, const std::string&) {
           o.fullscreen = true;
           return std::string();
         }},
    {.name = "--integer-scaling",
     .meaning = "window: scale by whole multiples only",
     .windowOnly = true,
     .take =
         [](Options& o, const std::string&) {
           o.integerScaling = true;
           return std::string();
         }},
    {.name = "--aspect",
     .argument = "4:3|square",
     .meaning = "window: the picture at 4:3 (default) or with square dots",
     .windowOnly = true,
     .take =
         [](Options& o, const std::string& v) {
           if (v != "4:3" && v != "square") return "--aspect wants 4:3 or square, got '" + shown(v) + "'";
           o.squareAspect = v == "square";
           return std::string();
         }},
    {.name = "--stats",
     .meaning = "at the end: pictures presented, repeated and dropped, the A/V offset, the pacing "
                "jitter and the CPU share (headless: the speed)",
     .take =
         [](Options& o, const std::string&) {
           o.stats = true;
           return std::string();
         }},
    {.name = "--no-sound",
     .meaning = "no ULTRASND in the environment: the show runs silent",
     .withContactSheet = true,
     .take =
         [](Options& o, const std::string&) {
           o.noSound = true;
           return std::string();
         }},
    {.name = "--ultrasnd",
     .argument = "VALUE",
     .meaning = "ULTRASND=VALUE in the environment (default 240,3,3,5,5, the card the machine has)",
     .withContactSheet = true,
     .take =
         [](Options& o, const std::string& v) {
           o.ultrasnd = v;
           // Kept apart from the value because --ultrasnd= with nothing after it is accepted:
           // environmentFor then sets an empty ULTRASND instead of the default.
           o.ultrasndGiven = true;
           return std::string();
         }},
    {.name = "--help",
     .meaning = "print the options and exit",
     .alias = "-h",
     .withContactSheet = true,
     .take =
         [](Options& o, const std::string&) {
           o.help = true;
           return std::string();
         }},
    {.name = "--version",
     .meaning = "print the version and exit",
     .withContactSheet = true,
     .take =
         [](Options& o, const std::string&) {
           o.version = true;
           return std::string();
         }},
};

// Names must match in full; there are no abbreviations. The pointer returned leads into kOptions,
// which is const, so it stays good for the whole parse. Null means there is no such option.
const OptionSpec* findOption(std::string_view name) {
  for (const OptionSpec& s : kOptions)
    if (name == s.name || (s.alias && name == s.alias)) return &s;
  return nullptr;
}

// What no single option can see: options that exclude each other, or that
// cannot take effect in the run the others describe.
std::string crossCheck(const Options& o) {
  // Tested ahead of the exit for --help and --version, so this pair is an error even when help is
  // asked for.
  if (o.noSound && o.ultrasndGiven) return "--no-sound and --ultrasnd cannot go together";
  if (o.help || o.version) return "";
  for (const OptionSpec& s : kOptions) {
    if (!o.gave(s.name)) continue;
    // path refuses an empty name, so a non-empty contactSheet means the option was given. The
    // entry for --contact-sheet has withContactSheet set too; without it the option would be
    // refused on its own account.
    if (!o.contactSheet.empty() && !s.withContactSheet)
      return std::string(s.name) + " has no effect with --contact-sheet, which makes the sheet from runs of its own";
    if (o.headless && s.windowOnly)
      return std::string(s.name) + " has an effect only in the window, not with --headless";
  }
  if (o.listSteps) {
    // The list describes the run the keys, the end and the card make.
    for (const std::string& name : o.given)
      if (name != "--list-steps" && name != "--key" && name != "--until" && name != "--headless" &&
          name != "--no-sound" && name != "--ultrasnd")
        return name + " has no effect with --list-steps, which only prints the steps";
  }
  // kNever means that no end was given, so there is nothing to compare with. Equal times pass:
  // --until 10 with --png-at 10:a.png is accepted, with 10.5:a.png it is not.
  if (o.until != machine::kNever) {
    for (const PngRequest& p : o.pngs)
      if (p.at > o.until)
        return "--png-at " + secondsText(p.at) + " comes after --until " + secondsText(o.until) +
               ": the run ends before it";
    for (const ScheduledKey& k : o.keys)
      if (k.at > o.until)
        return "--key at " + secondsText(k.at) + " comes after --until " + secondsText(o.until) +
               ": the run ends before it";
    if (o.seek > o.until) return "--seek " + secondsText(o.seek) + " goes past --until " + secondsText(o.until);
  }
  return "";
}
}  // namespace

const std::vector<OptionSpec>& optionTable() { return kOptions; }

std::string resolveSeekStep(const std::string& name, const Timeline& timeline, machine::Time& out) {
  if (const StepEvent* s = timeline.find(name)) {
    out = s->at;
    return "";
  }
  std::string names;
  for (const StepEvent& s : timeline.steps) names += (names.empty() ? "" : ", ") + s.name;
  return "--seek: no step named '" + shown(name) + "' in this run (" + names + ")";
}

std::string stepListText(const Timeline& timeline) {
  std::string out;
  for (const StepEvent& s : timeline.steps) {
    char line[96];
    // Eleven places with six decimals keep the points aligned up to 9999.999999 s. Such a line has
    // room for a name of 81 characters: 11 + 2 + 81 + 1 for the newline, and the closing zero
    // makes 96.
    std::snprintf(line, sizeof line, "%11.6f  %s\n", machine::secondsFromPicos(s.at), s.name.c_str());
    out += line;
  }
  return out;
}

// Goes through the arguments once from left to right and stops at the first error, when options
// holds just what was read so far. Look at error before using options.
ParseResult parseCommandLine(const std::vector<std::string>& args) {
  ParseResult r;
  Options& o = r.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      // Everything after -- is an argument, and the show takes none.
      if (i + 1 < args.size()) {
        r.error = std::string("'").append(shown(args[i + 1])) +
                  "' is not an option, and show386 takes no other arguments (try --help)";
        return r;
      }
      break;
    }
    // An empty argument and a lone hyphen land here too, since a hyphen means standard output only
    // as the value of a file option.
    if (a.size() < 2 || a[0] != '-') {
      r.error =
          std::string("'").append(shown(a)) + "' is not an option, and show386 takes no other arguments (try --help)";
      return r;
    }
    // --name=value as well as --name value.
    std::size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    // The first = splits, and only after two hyphens: --trace=a=b gives the value a=b, while -h=x
    // is looked up whole and is unknown.
    std::string name = eq == std::string::npos ? a : a.substr(0, eq);
    const OptionSpec* spec = findOption(name);
    if (!spec) {
      r.error = "unknown option '" + shown(name) + "' (try --help)";
      return r;
    }
    std::string value;
    if (spec->argument) {
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        // Takes the next argument whatever it looks like, which is how --wav - gets its lone
        // hyphen. Moving i on keeps the value from being read as an option.
        value = args[++i];
      } else {
        r.error = "option " + std::string(spec->name) + " needs a value (" + spec->argument + ")";
        return r;
      }
    } else if (eq != std::string::npos) {
      r.error = "option " + std::string(spec->name) + " takes no value, got '" + shown(a) + "'";
      return r;
    }
    // Must come before the push below, or an option would count as its own repeat. An alias is
    // recorded under the long name, so -h followed by --help is a repeat as well.
    if (!spec->repeatable && o.gave(spec->name)) {
      r.error = "option " + std::string(spec->name) + " is given twice; it takes one";
      return r;
    }
    o.given.push_back(spec->name);
    if (std::string err = spec->take(o, value); !err.empty()) {
      r.error = err;
      return r;
    }
  }
  // Done once at the end, so that the order of the options does not matter: --until may stand
  // before or after the --png-at it is compared with.
  r.error = crossCheck(o);
  return r;
}

std::vector<std::string> environmentFor(const Options& options) {
  std::vector<std::string> env = platform::PlatformConfig{}.environment;
  if (!options.noSound) env.push_back("ULTRASND=" + (options.ultrasndGiven ? options.ultrasnd : kDefaultUltrasnd));
  return env;
}

namespace {
// The meaning in the column after the option, broken at spaces to stay
// within 79 columns.
void appendWrapped(std::string& out, std::string head, const std::string& text) {
  constexpr std::size_t kColumn = 26, kWidth = 79;
  // Two spaces must fit between the head and the meaning, so a head of up to 24 characters shares
  // the line. A longer one gets a line of its own, and the cleared head becomes a blank indent.
  if (head.size() + 2 > kColumn) {
    out += head + "\n";
    head.clear();
  }
  head.resize(kColumn, ' ');
  std::string line = head;
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(pos, end - pos);
    // The 1 is the space before the word. The first word of a line is placed without this test, so
    // one longer than the 53 columns left overflows instead of leaving a blank line before it.
    if (!first && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line = std::string(kColumn, ' ');
      first = true;
    }
    if (!first) line += ' ';
    line += word;
    first = false;
    pos = end + 1;
  }
  out += line + "\n";
}
}  // namespace

std::string usageText() {
  std::string out =
      "usage: show386 [options]\n"
      "Plays the show in a window with sound, or headless to files.\n"
      "\n";
  // The alias, where there is one, goes before the name, as in "-h, --help". Both alias and
  // argument may be null, so each is tested before it is made into a string.
  for (const OptionSpec& s : kOptions) {
    std::string head = "  ";
    if (s.alias) head += std::string(s.alias) + ", ";
    head += s.name;
    if (s.argument) head += std::string(" ") + s.argument;
    appendWrapped(out, head, s.meaning);
  }
  out +=
      "\n"
      "--opt=VALUE works as --opt VALUE. A FILE of - is standard output; the\n"
      "program's own text then goes to standard error. Files are replaced only\n"
      "once they are whole.\n"
      "\n"
      "In the window: Alt+Enter fullscreen, Ctrl+F5 screenshot, Ctrl+F6 sound\n"
      "recording, Ctrl+F7 video recording (into capture/), Ctrl+F8 mute,\n"
      "Alt+Pause pause. The timeline: Alt+Left and Alt+Right 5 s back and on,\n"
      "Alt+PgUp and Alt+PgDn the step before and the next, Alt+Home the start,\n"
      "Alt+, and Alt+. one refresh back and on (paused).\n"
      "Any key skips the running effect or page; ESC ends the show.\n";
  return out;
}

}  // namespace host
