#include "host/core/cli.h"

#include <cctype>
#include <cstdio>

namespace host {

bool parseSeconds(const std::string& text, machine::Time& out) {
  if (text.empty() || text.size() > 32) return false;
  std::int64_t whole = 0;
  std::size_t i = 0;
  int digits = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    whole = whole * 10 + (text[i] - '0');
    if (whole > 1'000'000) return false;
    ++digits;
  }
  std::int64_t frac = 0;
  int fracDigits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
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

std::string shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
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

namespace {
// "SECONDS:REST" with a non-empty REST.
bool splitTimed(const std::string& value, machine::Time& at, std::string& rest) {
  auto colon = value.find(':');
  if (colon == std::string::npos) return false;
  if (!parseSeconds(value.substr(0, colon), at)) return false;
  rest = value.substr(colon + 1);
  return !rest.empty();
}
}  // namespace

ParseResult parseCommandLine(const std::vector<std::string>& args) {
  ParseResult r;
  Options& o = r.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        r.error = "option " + shown(a) + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--until") {
      if (!value(v)) return r;
      if (!parseSeconds(v, o.until)) {
        r.error = "--until wants seconds of virtual time, got '" + shown(v) + "'";
        return r;
      }
    } else if (a == "--key") {
      if (!value(v)) return r;
      machine::Time at;
      std::string name;
      if (!splitTimed(v, at, name)) {
        r.error = "--key wants SECONDS:NAME, got '" + shown(v) + "'";
        return r;
      }
      auto code = scanCodeOfKeyName(name);
      if (!code) {
        r.error = "--key: unknown key name '" + shown(name) + "' (esc, space, enter, tab, a-z, 0-9)";
        return r;
      }
      o.keys.push_back({at, *code});
    } else if (a == "--png-at") {
      if (!value(v)) return r;
      PngRequest p;
      if (!splitTimed(v, p.at, p.path)) {
        r.error = "--png-at wants SECONDS:FILE, got '" + shown(v) + "'";
        return r;
      }
      o.pngs.push_back(p);
    } else if (a == "--frame-hashes") {
      if (!value(o.frameHashes)) return r;
    } else if (a == "--trace") {
      if (!value(o.trace)) return r;
    } else if (a == "--wav") {
      if (!value(o.wav)) return r;
      if (o.wav.empty()) {
        r.error = "--wav wants a file name";
        return r;
      }
    } else if (a == "--video") {
      if (!value(o.video)) return r;
      if (o.video.empty()) {
        r.error = "--video wants a file name ending in .mp4 or .webm";
        return r;
      }
    } else if (a == "--contact-sheet") {
      if (!value(o.contactSheet)) return r;
      if (o.contactSheet.empty()) {
        r.error = "--contact-sheet wants a file name";
        return r;
      }
    } else if (a == "--seek") {
      if (!value(v)) return r;
      if (!parseSeconds(v, o.seek)) {
        r.error = "--seek wants seconds of virtual time, got '" + shown(v) + "'";
        return r;
      }
    } else if (a == "--scale") {
      if (!value(v)) return r;
      if (v.size() != 1 || v[0] < '1' || v[0] > '8') {
        r.error = "--scale wants a whole number from 1 to 8, got '" + shown(v) + "'";
        return r;
      }
      o.scale = v[0] - '0';
    } else if (a == "--fullscreen") {
      o.fullscreen = true;
    } else if (a == "--integer-scaling") {
      o.integerScaling = true;
    } else if (a == "--aspect") {
      if (!value(v)) return r;
      if (v == "4:3") {
        o.squareAspect = false;
      } else if (v == "square") {
        o.squareAspect = true;
      } else {
        r.error = "--aspect wants 4:3 or square, got '" + shown(v) + "'";
        return r;
      }
    } else if (a == "--no-sound") {
      o.noSound = true;
    } else if (a == "--ultrasnd") {
      if (!value(o.ultrasnd)) return r;
      o.ultrasndGiven = true;
    } else {
      r.error = "unknown option '" + shown(a) + "' (try --help)";
      return r;
    }
  }
  if (o.noSound && o.ultrasndGiven) {
    r.error = "--no-sound and --ultrasnd cannot go together";
    return r;
  }
  return r;
}

std::vector<std::string> environmentFor(const Options& options) {
  std::vector<std::string> env = platform::PlatformConfig{}.environment;
  if (!options.noSound) env.push_back("ULTRASND=" + (options.ultrasndGiven ? options.ultrasnd : kDefaultUltrasnd));
  return env;
}

std::string usageText() {
  return "usage: show386 [options]\n"
         "Plays the show in a window with sound, or headless to files.\n"
         "\n"
         "  --headless              no window and no audio device; as fast as the CPU allows\n"
         "  --until SECONDS         stop the machine at that virtual time\n"
         "  --key SECONDS:NAME      press and release a key then (esc, space, enter, tab,\n"
         "                          a-z, 0-9); repeatable\n"
         "  --png-at SECONDS:FILE   write the picture shown at that virtual time; repeatable\n"
         "  --frame-hashes FILE     one line per refresh: index, seconds, picture hash\n"
         "  --trace FILE            JSON lines, one per platform event\n"
         "  --wav FILE              everything the sound card played, 44.1 kHz 16-bit stereo\n"
         "  --video FILE            write the show (or up to --until) as .mp4 or .webm through ffmpeg\n"
         "  --contact-sheet FILE    one PNG with a labelled frame of every effect and page\n"
         "  --seek SECONDS          window: run unpresented to that virtual time, then play\n"
         "  --scale N               window: N x 320 x 240 to start with (1-8, default 3)\n"
         "  --fullscreen            window: start in fullscreen (Alt+Enter toggles)\n"
         "  --integer-scaling       window: scale by whole multiples only\n"
         "  --aspect 4:3|square     window: the picture at 4:3 (default) or with square dots\n"
         "  --no-sound              no ULTRASND in the environment: the show runs silent\n"
         "  --ultrasnd VALUE        ULTRASND=VALUE in the environment (default 240,3,3,5,5,\n"
         "                          the card the machine has)\n"
         "  --help                  this text\n"
         "  --version               the version\n"
         "\n"
         "In the window: Alt+Enter fullscreen, Ctrl+F5 screenshot, Ctrl+F6 sound recording,\n"
         "Ctrl+F7 video recording (into capture/), Ctrl+F8 mute, Alt+Pause pause.\n"
         "Any key skips the running effect or page; ESC ends the show.\n";
}

}  // namespace host
