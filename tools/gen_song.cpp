// The show's song: a four-channel "M.K." module in A minor, composed here.
//
// Channels: 0 drums (kick, snare, hat, noise crash and riser), 1 bass,
// 2 chords played as arpeggios, 3 the lead. A row is a sixteenth note at
// speed 5, so a 64-row pattern is four bars of 4/4 and every bar carries
// one chord. The score below is written bar by bar: the chords, a drum line
// of one character per row, a bass figure, an arpeggio figure and the lead
// as notes with lengths in rows.
//
// Samples are tiny: one-cycle chip waves of 32 bytes for the leads, 64-byte
// cycles for the bass and the chord voice, and short one-shot drums, all
// synthesised below with a fixed noise generator, so the file is the same
// byte for byte on every run.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/assetFile.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// --- sample synthesis ------------------------------------------------------------------

// The rate the kick is made for: a note of period 428 plays it at it. The
// snare and the hat are played higher (periods 285 and 190), so that their
// noise reaches up to 6 and 9 kHz; they are made for those rates.
constexpr double kDrumRate = 8363.0;
constexpr double kSnareRate = 3579364.0 / 285, kHatRate = 3579364.0 / 190;

struct Noise {
  std::uint32_t s = 0x9E3779B9u;
  // Uniform in [-1, 1).
  double next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<double>(s >> 8) / 8388608.0 - 1.0;
  }
};

std::int8_t clip8(double v) {
  long r = std::lround(v);
  if (r > 127) r = 127;
  if (r < -128) r = -128;
  return static_cast<std::int8_t>(r);
}

using Wave = std::vector<std::int8_t>;

// A short fade at the end of a one-shot keeps its last byte from clicking.
void fadeTail(std::vector<double>& v, int n) {
  int size = static_cast<int>(v.size());
  for (int i = 0; i < n && i < size; ++i) v[size - 1 - i] *= static_cast<double>(i) / n;
}

Wave toWave(const std::vector<double>& v) {
  Wave w;
  for (double x : v) w.push_back(clip8(x));
  return w;
}

// Drums are made loud and then placed in the mix by their volume.
std::vector<double> normalised(std::vector<double> v, double peak) {
  double top = 0;
  for (double x : v) top = std::max(top, std::fabs(x));
  for (double& x : v) x *= peak / top;
  return v;
}

// Noise has a high peak for its power; rounding its peaks off lets the
// snare and hat sit as loud as the kick.
std::vector<double> saturated(std::vector<double> v, double drive) {
  v = normalised(std::move(v), 1.0);
  for (double& x : v) x = std::tanh(drive * x) / std::tanh(drive);
  return v;
}

Wave makeHat() {
  Noise noise;
  std::vector<double> v(126);
  double prev = 0;
  for (int i = 0; i < 126; ++i) {
    double n = noise.next();
    v[i] = (n - prev) * std::exp(-i / (0.0035 * kHatRate));  // high-passed, quick decay
    prev = n;
  }
  fadeTail(v, 8);
  return toWave(normalised(saturated(v, 2.5), 118));
}

Wave makeKick() {
  std::vector<double> v(1436);
  double phase = 0;
  for (int i = 0; i < 1436; ++i) {
    double t = i / kDrumRate;
    double f = 48.0 + 150.0 * std::exp(-t / 0.025);
    phase += 2 * kPi * f / kDrumRate;
    double body = std::sin(phase) * std::exp(-t / 0.09);
    double click = (i < 24) ? 0.35 * std::exp(-i / 6.0) : 0.0;
    v[i] = body + click;
  }
  fadeTail(v, 120);
  return toWave(normalised(v, 120));
}

Wave makeSnare() {
  Noise noise;
  noise.s = 0x1234567u;
  std::vector<double> v(1768);
  double phase = 0, low = 0;
  for (int i = 0; i < 1768; ++i) {
    double t = i / kSnareRate;
    double n = noise.next();
    low += 0.8 * (n - low);  // takes only the harshest fizz off the top
    double rattle = low * std::exp(-t / 0.065);
    phase += 2 * kPi * (190.0 - 30.0 * t / 0.2) / kSnareRate;
    double tone = std::sin(phase) * std::exp(-t / 0.028);
    v[i] = 0.8 * rattle + 0.45 * tone;
  }
  v = saturated(v, 3.0);
  fadeTail(v, 150);
  return toWave(normalised(v, 120));
}

// Looped whole: cymbals and risers from one noise loop.
Wave makeNoise() {
  Noise noise;
  noise.s = 0xC0FFEE11u;
  std::vector<double> v(800);
  double prev = 0;
  for (int i = 0; i < 800; ++i) {
    double n = noise.next();
    v[i] = 78.0 * (0.6 * n + 0.4 * (n - prev));
    prev = n;
  }
  return toWave(v);
}

// One cycle of `n` bytes from a shape over phase 0..1, peak scaled to `peak`.
template <typename Shape>
std::vector<double> cycle(int n, double peak, Shape shape) {
  std::vector<double> v(n);
  double top = 0;
  for (int i = 0; i < n; ++i) {
    v[i] = shape(static_cast<double>(i) / n);
    top = std::max(top, std::fabs(v[i]));
  }
  for (double& x : v) x *= peak / top;
  return v;
}

double harmonics(double p, std::initializer_list<double> amps) {
  double s = 0;
  int k = 1;
  for (double a : amps) s += a * std::sin(2 * kPi * k++ * p);
  return s;
}

// A looped cycle with `lead` bytes in front, copied from the cycle's end so
// the start runs smoothly into the loop.
Wave withLeadIn(const std::vector<double>& c, int lead) {
  std::vector<double> v;
  for (int i = 0; i < lead; ++i) v.push_back(c[c.size() - lead + i]);
  v.insert(v.end(), c.begin(), c.end());
  return toWave(v);
}

// Bass: a soft saw with a strong fundamental.
Wave makeBass() {
  return toWave(cycle(64, 104, [](double p) { return harmonics(p, {1.0, 0.55, 0.3, 0.18, 0.1, 0.06}); }));
}

// Chord voice: hollow, mostly odd harmonics.
Wave makePad() {
  return withLeadIn(cycle(64, 92, [](double p) { return harmonics(p, {1.0, 0.15, 0.42, 0.1, 0.22, 0.05, 0.12}); }), 4);
}

Wave pulse(int high, double peak) {
  // Zero mean, so volume ramps over a pulse do not thump.
  double up = peak, down = -peak * high / (32.0 - high);
  std::vector<double> v(32);
  for (int i = 0; i < 32; ++i) v[i] = i < high ? up : down;
  return withLeadIn(v, 2);
}

std::vector<Wave> makeChips() {
  std::vector<Wave> w;
  w.push_back(pulse(16, 78));  // 9 square
  w.push_back(pulse(8, 96));   // 10 quarter pulse
  w.push_back(pulse(4, 108));  // 11 thin pulse
  w.push_back(withLeadIn(cycle(32, 112, [](double p) { return p < 0.5 ? 4 * p - 1 : 3 - 4 * p; }), 2));  // 12 triangle
  w.push_back(withLeadIn(cycle(32, 96, [](double p) { return 2 * p - 1; }), 2));                         // 13 saw
  w.push_back(withLeadIn(cycle(32, 112, [](double p) { return std::sin(2 * kPi * p); }), 2));            // 14 sine
  w.push_back(withLeadIn(cycle(32, 100,
                               [](double p) {
                                 return harmonics(p, {1.0, 0.5, 0.33, 0.25});
                               }),
                         2));  // 15 organ
  w.push_back(withLeadIn(
      cycle(32, 96,
            [](double p) { return 0.6 * (2 * p - 1) + 0.4 * (p < 0.5 ? 1 : -1) + 0.25 * std::sin(10 * kPi * p); }),
      2));  // 16 buzz
  return w;
}

// --- the module ----------------------------------------------------------------------------

struct Slot {
  std::string name;
  Wave data;
  int volume = 0;
  int loopStart = 0;   // bytes
  int loopLength = 0;  // bytes; 0 = one-shot
};

constexpr int kHat = 2, kBass = 3, kPad = 4, kKick = 5, kSnare = 6, kNoise = 8;
constexpr int kSquare = 9, kQuarter = 10, kThin = 11, kTriangle = 12, kSaw = 13, kSine = 14, kOrgan = 15, kBuzz = 16;

const std::uint16_t kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

struct Cell {
  int sample = 0;
  int note = -1;  // 0..35, -1 = none
  int effect = 0;
  int param = 0;
  bool empty() const { return sample == 0 && note < 0 && effect == 0 && param == 0; }
  bool noEffect() const { return effect == 0 && param == 0; }
};

using Row = std::array<Cell, 4>;
using Pattern = std::array<Row, 64>;

enum Channel { kDrums = 0, kBassCh = 1, kArpCh = 2, kLeadCh = 3 };

// Notes by name: "C".."B" with "#", and an octave digit. Chip waves have a
// 32-byte cycle, so their note 0 sounds as C3; the 64-byte cycles of the
// bass and the chord voice sound an octave lower, note 0 as C2.
int semitone(const std::string& s, std::size_t& i) {
  static const int kBase[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  char c = s.at(i++);
  if (c < 'A' || c > 'G') throw std::runtime_error("bad note name in " + s);
  int v = kBase[c - 'A'];
  if (i < s.size() && s[i] == '#') {
    ++v;
    ++i;
  }
  return v;
}

int noteIndex(int semis, int octave, int sample) {
  int lowest = (sample == kBass || sample == kPad) ? 2 : 3;
  int n = (octave - lowest) * 12 + semis;
  if (n < 0 || n > 35) throw std::runtime_error("note out of range");
  return n;
}

struct Chord {
  int root;  // semitone
  bool minor;
};

std::vector<Chord> parseChords(const std::string& s) {
  std::vector<Chord> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    Chord c{semitone(s, i), false};
    if (i < s.size() && s[i] == 'm') {
      c.minor = true;
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

// A volume at `level` of 64: how a bar quieter than the rest plays its notes.
int scaled(int volume, int level) { return (volume * level + 32) / 64; }

// --- drum lines: one character a row ----------------------------------------------------
//   K kick        k soft kick    S snare        g ghost snare (from 1024 bytes in)
//   H hat         h soft hat     T high tom, t low tom (kick swept down)
//   R snare retriggered at tick 3, r at ticks 2 and 4
//   X crash (noise fading out over the rows that follow it)
//   . nothing
// A bar may be shorter than 16 rows (a fill); its line is then that long.
// `level` (0..64) scales the kick, snare and hat; the cells that carry
// another command (ghosts, toms, rolls, the crash) play as written.
void drumBar(Pattern& p, int start, int len, const std::string& line, int level) {
  if (static_cast<int>(line.size()) != len) throw std::runtime_error("drum line does not fit its bar: " + line);
  bool crashing = false;
  const bool full = level >= 64;
  for (int r = 0; r < len; ++r) {
    Cell& c = p[start + r][kDrums];
    char ch = line[r];
    if (ch != '.') crashing = false;
    switch (ch) {
      case 'K':
        c = full ? Cell{kKick, 12, 0, 0} : Cell{kKick, 12, 0xC, scaled(64, level)};
        break;
      case 'k':
        c = {kKick, 12, 0xC, scaled(0x14, level)};
        break;
      case 'S':
        c = full ? Cell{kSnare, 19, 0, 0} : Cell{kSnare, 19, 0xC, scaled(58, level)};
        break;
      case 'g':
        c = {kSnare, 19, 0x9, 0x04};
        break;
      case 'H':
        c = full ? Cell{kHat, 26, 0, 0} : Cell{kHat, 26, 0xC, scaled(50, level)};
        break;
      case 'h':
        c = {kHat, 26, 0xC, scaled(0x1C, level)};
        break;
      case 'T':
        c = {kKick, 26, 0x2, 0x0A};
        break;
      case 't':
        c = {kKick, 21, 0x2, 0x0C};
        break;
      case 'R':
        c = {kSnare, 19, 0xE, 0x93};
        break;
      case 'r':
        c = {kSnare, 19, 0xE, 0x92};
        break;
      case 'X':
        c = {kNoise, 31, 0xA, 0x02};
        crashing = true;
        break;
      case '.':
        if (crashing) c = {0, -1, 0xA, 0x02};
        break;
      default:
        throw std::runtime_error("bad drum character");
    }
  }
}

// --- bass figures, one bar from its chord root -------------------------------------------------
enum class Bass { kNone, kSwell, kRing, kOctaves, kDrive, kSync, kHalf, kSoftHalf };

void bassBar(Pattern& p, int start, int len, Chord chord, Bass style, int level) {
  // Roots from E2 up to D#3, so the octave above stays in range.
  int root = noteIndex(chord.root, chord.root >= 4 ? 2 : 3, kBass);
  int fifth = root + 7, octave = root + 12;
  auto put = [&](int r, int n) {
    if (r < len) p[start + r][kBassCh] = level >= 64 ? Cell{kBass, n, 0, 0} : Cell{kBass, n, 0xC, scaled(34, level)};
  };
  auto cut = [&](int r) {
    if (r < len) p[start + r][kBassCh] = {0, -1, 0xC, 0};
  };
  auto slide = [&](int from, int to, int param) {
    for (int r = from; r < to && r < len; ++r) p[start + r][kBassCh] = {0, -1, 0xA, param};
  };
  switch (style) {
    case Bass::kNone:
      break;
    case Bass::kSwell:
      // From quiet up to full over the first half of the bar.
      if (len > 0) p[start][kBassCh] = {kBass, root, 0xC, 0x08};
      slide(1, 8, 0x10);
      break;
    case Bass::kRing:
      // The last note: held, dying away slowly.
      if (len > 0) p[start][kBassCh] = {kBass, root, 0, 0};
      slide(4, len, 0x01);
      break;
    case Bass::kOctaves:
      for (int r = 0; r < 16; r += 2) put(r, (r & 2) ? octave : root);
      break;
    case Bass::kDrive:
      for (int r = 0; r < 12; r += 2) put(r, root);
      put(12, fifth);
      put(14, octave);
      break;
    case Bass::kSync:
      put(0, root);
      cut(2);
      put(3, root);
      put(6, octave);
      put(8, root);
      cut(9);
      put(10, root);
      put(12, fifth);
      put(14, octave);
      break;
    case Bass::kHalf:
      put(0, root);
      put(8, fifth > 35 ? root : fifth);
      put(14, root);
      break;
    case Bass::kSoftHalf:
      if (len > 8) {
        p[start][kBassCh] = {kBass, root, 0xC, scaled(0x16, level)};
        p[start + 8][kBassCh] = {kBass, fifth > 35 ? root : fifth, 0xC, scaled(0x16, level)};
      }
      break;
  }
}

// --- chords as arpeggios -------------------------------------------------------------------------
enum class Arp { kNone, kPad, kPulse, kOpen };

void arpBar(Pattern& p, int start, int len, Chord chord, Arp style, int sample) {
  if (style == Arp::kNone) return;
  int param = chord.minor ? 0x37 : 0x47;
  if (style == Arp::kOpen) param = 0x7C;  // fifth and octave: neither major nor minor
  int octave = (sample == kPad) ? 3 : 4;
  int root = noteIndex(chord.root, octave, sample);
  for (int r = 0; r < len; ++r) {
    bool note = (style == Arp::kPulse) ? (r % 4 == 0 || r == 6 || r == 14) : (r == 0 || r == 8);
    Cell& c = p[start + r][kArpCh];
    c = note ? Cell{sample, root, 0, param} : Cell{0, -1, 0, param};
  }
}

// --- the lead ------------------------------------------------------------------------------------
// Tokens: NOTE.len, "-.len" for a rest. "/" in front slides into the note
// from the one before; "~" after adds vibrato once the note has sounded a
// beat; "v" fades the note's last rows out.
void leadLine(Pattern& p, int firstRow, const std::string& text, int sample, int volume, int rows) {
  int r = firstRow;
  int lastNote = -1;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bool slide = false, vibrato = false, fade = false, rest = false;
    int note = -1;
    if (text[i] == '/') {
      slide = true;
      ++i;
    }
    if (text[i] == '-') {
      rest = true;
      ++i;
    } else {
      int semis = semitone(text, i);
      int octave = text.at(i++) - '0';
      note = noteIndex(semis, octave, sample);
    }
    if (text.at(i++) != '.') throw std::runtime_error("expected '.' in lead: " + text);
    int len = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') len = len * 10 + (text[i++] - '0');
    while (i < text.size() && (text[i] == '~' || text[i] == 'v')) (text[i++] == '~' ? vibrato : fade) = true;
    if (len <= 0 || r + len > firstRow + rows) throw std::runtime_error("lead line does not fit: " + text);

    if (rest) {
      p[r][kLeadCh] = {0, -1, 0xC, 0};
      r += len;
      continue;
    }
    int fadeFrom = fade ? r + std::max(1, len - std::min(len / 2, 8)) : r + len;
    int vibratoFrom = vibrato ? r + std::min(4, len / 2) : r + len;
    if (slide && lastNote >= 0) {
      int dp = std::abs(kPeriods[note] - kPeriods[lastNote]);
      int speed = std::max(1, (dp + 5) / 6);
      p[r][kLeadCh] = {0, note, 0x3, speed};
      for (int k = 1; k < std::min(len, 3); ++k) {
        if (r + k >= fadeFrom)
          p[r + k][kLeadCh] = {0, -1, 0x5, 0x02};
        else if (r + k < vibratoFrom)
          p[r + k][kLeadCh] = {0, -1, 0x3, 0};
      }
      vibratoFrom = std::max(vibratoFrom, r + 3);
    } else {
      p[r][kLeadCh] = {sample, note, 0xC, volume};
    }
    for (int k = r + 1; k < r + len; ++k) {
      bool v = k >= vibratoFrom, f = k >= fadeFrom;
      if (slide && k < r + 3) continue;
      if (v && f)
        p[k][kLeadCh] = {0, -1, 0x6, 0x02};
      else if (v)
        p[k][kLeadCh] = {0, -1, 0x4, 0x52};
      else if (f)
        p[k][kLeadCh] = {0, -1, 0xA, 0x02};
    }
    lastNote = note;
    r += len;
  }
  if (r != firstRow + rows)
    throw std::runtime_error("lead line is " + std::to_string(r - firstRow) + " rows, not " + std::to_string(rows) +
                             ": " + text);
}

// Puts a song-wide command (speed, break, jump) on the first channel that
// has no effect in that row.
void putGlobal(Pattern& p, int row, int effect, int param) {
  for (Cell& c : p[row]) {
    if (c.noEffect()) {
      c.effect = effect;
      c.param = param;
      return;
    }
  }
  throw std::runtime_error("no free effect column in row " + std::to_string(row));
}

// One bar: its length in rows (16, or fewer for a fill), its chord, the
// drum line and how bass and chords play it.
struct Bar {
  int rows;
  const char* chord;
  const char* drums;
  Bass bass;
  Arp arp;
  int arpSample = kPad;
  int level = 64;  // the drums and the bass, 0..64: the bridge sits low and the build climbs
};

// A stretch of the lead: from a row, over a number of rows, on one sample.
struct Lead {
  int from, rows;
  const char* notes;
  int sample, volume;
};

// A pattern: its bars one after the other (a pattern shorter than 64 rows
// ends with a break into the next position) and its lead.
struct Score {
  std::vector<Bar> bars;
  std::vector<Lead> lead;
};

// The drums and the bass in the bridge: half their level, so the song
// breathes between the second verse and the build.
constexpr int kBridge = 32;

const char* const kMain = "K.H.S.H.K.HKS.Hg";
const char* const kMain2 = "K.H.S.HKK.H.S.HH";
const char* const kFill = "K.H.S.H.SgSgT.tt";
const char* const kRoll = "K.H.S.H.RRRRrrrr";
const char* const kCrash = "X...S.H.K.HKS.Hg";
const char* const kFour = "K.H.K.H.K.H.K.H.";
const char* const kHalf = "K...h...S...h..g";
const char* const kHalfFill = "K...h...S.S.TTtt";
const char* const kBreath = "k...h.......h...";
const char* const kOff = "................";

// The song follows the show. A row lasts 99.2 ms (speed 5 at 50.4 ticks a
// second), and with no key pressed the show's steps fall on these rows
// from the song's first: the credits at 73, effect B at 181, C at 341, the
// news at 479, D at 722, E at 919, F at 1050, the closing page at 1221 and
// the finale at 1424. Each section of the song starts on its step's row;
// fills of odd lengths take up the rows between whole bars.
//
//   intro (A)            0 + 1      chords, the bass swelling in, a riser
//   the beat (credits)   1 + 2      drums and bass come in, a soft lead
//   the hook (B)         3 4 5      the syncopated riff, running down
//   verse (C)            5 6 7      the verse, climbing to the chorus
//   chorus (news)        8 9 8 10   the chorus, landing on the tonic
//   second verse (D)     11 12 13   the verse on the saw, the solo
//   bridge (E)           14 15 15   half time at half level, then almost nothing: a breath
//   build (F)            16 17 17   climbing back, to the dominant over a roll
//   the hook again       3 18       and into the last chorus
//   last chorus (page)   8 9 8
//   cadence (finale)     19         the tonic rings while the show fades
const Score kScore[20] = {
    // 0: chords alone, the bass swelling, a noise riser into the beat (built below)
    {{{16, "Am", kOff, Bass::kSwell, Arp::kPad},
      {16, "F", kOff, Bass::kSwell, Arp::kPad},
      {16, "C", kOff, Bass::kSwell, Arp::kPad},
      {16, "G", kOff, Bass::kSwell, Arp::kPad}},
     {}},
    // 1: a snare pickup, then the beat comes in under the credits
    {{{9, "G", ".S.S.SSSS", Bass::kNone, Arp::kPad},
      {16, "Am", kFour, Bass::kOctaves, Arp::kPad},
      {16, "F", kFour, Bass::kOctaves, Arp::kPad},
      {16, "C", "K.H.K.H.K.H.K.HH", Bass::kOctaves, Arp::kPad}},
     {{9, 48, "E5.16~ D5.16~ C5.16~v", kTriangle, 34}}},
    // 2: the beat, then a fill into the hook
    {{{16, "G", kFour, Bass::kOctaves, Arp::kPad},
      {16, "Am", kMain, Bass::kOctaves, Arp::kPulse},
      {16, "F", kMain2, Bass::kOctaves, Arp::kPulse},
      {12, "G", "K.H.S.SgSgTt", Bass::kDrive, Arp::kPulse}},
     {{0, 60, "B4.16~ C5.8 E5.8 A5.16~v G5.2 F5.2 E5.2 D5.2 C5.2 B4.2", kTriangle, 34}}},
    // 3: the hook
    {{{16, "Am", kCrash, Bass::kOctaves, Arp::kPulse},
      {16, "F", kMain2, Bass::kOctaves, Arp::kPulse},
      {16, "C", kMain, Bass::kOctaves, Arp::kPulse},
      {16, "G", kFill, Bass::kOctaves, Arp::kPulse}},
     {{0, 64,
       "A5.2 -.2 E5.2 A5.2 -.2 G5.2 E5.2 -.2 F5.2 -.2 C5.2 F5.2 -.2 E5.2 C5.2 -.2 "
       "E5.2 -.2 C5.2 E5.2 -.2 G5.2 E5.2 -.2 D5.2 -.2 B4.2 D5.2 -.2 G5.2 F5.2 -.2",
       kThin, 40}}},
    // 4: the hook, running down
    {{{16, "Am", kMain, Bass::kOctaves, Arp::kPulse},
      {16, "F", kMain2, Bass::kOctaves, Arp::kPulse},
      {16, "C", kMain, Bass::kOctaves, Arp::kPulse},
      {16, "G", kRoll, Bass::kOctaves, Arp::kPulse}},
     {{0, 64,
       "A5.2 -.2 E5.2 A5.2 -.2 G5.2 E5.2 -.2 F5.2 -.2 C5.2 F5.2 -.2 E5.2 C5.2 -.2 "
       "E5.2 -.2 C5.2 E5.2 -.2 G5.2 E5.2 -.2 D5.2 -.2 B4.2 D5.2 G5.1 F5.1 E5.1 D5.1 C5.1 B4.1 A4.1 G4.1",
       kThin, 40}}},
    // 5: the hook's tail, then the verse begins with the prism
    {{{16, "Am", kMain, Bass::kOctaves, Arp::kPulse},
      {16, "G", kFill, Bass::kOctaves, Arp::kPulse},
      {16, "Am", kCrash, Bass::kSync, Arp::kPad},
      {16, "F", kMain, Bass::kSync, Arp::kPad}},
     {{0, 32, "A5.2 -.2 E5.2 A5.2 -.2 G5.2 E5.2 -.2 D5.2 -.2 B4.2 D5.2 G5.1 F5.1 E5.1 D5.1 C5.1 B4.1 A4.2", kThin, 40},
      {32, 32, "E5.4 A4.2 C5.2 E5.4 D5.2 C5.2 C5.6 A4.2 F4.2 A4.2 C5.4", kQuarter, 40}}},
    // 6: verse
    {{{16, "C", kMain2, Bass::kSync, Arp::kPad},
      {16, "G", kFill, Bass::kSync, Arp::kPad},
      {16, "Am", kMain, Bass::kSync, Arp::kPad},
      {16, "F", kMain2, Bass::kSync, Arp::kPad}},
     {{0, 64, "G4.4 C5.2 E5.2 G5.4 E5.2 D5.2 D5.12~ B4.2 C5.2 E5.4 A4.2 C5.2 E5.4 A5.4 G5.2 F5.2 E5.2 C5.2 A4.4 C5.4",
       kQuarter, 40}}},
    // 7: verse, turning to the chorus over a fill
    {{{16, "C", kMain, Bass::kDrive, Arp::kPad},
      {16, "E", kRoll, Bass::kDrive, Arp::kPad},
      {10, "E", "S.SgSgTTtt", Bass::kDrive, Arp::kPulse}},
     {{0, 42, "E5.4 G5.2 E5.2 C5.4 E5.4 B4.8~ G#4.4 B4.4 E5.2 F5.2 G5.2 G#5.2 B5.2", kQuarter, 40}}},
    // 8: chorus
    {{{16, "F", kCrash, Bass::kOctaves, Arp::kPulse},
      {16, "G", kMain, Bass::kOctaves, Arp::kPulse},
      {16, "Em", kMain2, Bass::kOctaves, Arp::kPulse},
      {16, "Am", kFill, Bass::kOctaves, Arp::kPulse}},
     {{0, 64,
       "A5.6 G5.2 F5.4 C5.4 D5.4 G5.6 F5.2 E5.2 D5.2 "
       "E5.6 G5.2 B5.4 A5.2 G5.2 A5.12~ G5.2 E5.2",
       kSquare, 38}}},
    // 9: chorus, second half
    {{{16, "F", kMain, Bass::kOctaves, Arp::kPulse},
      {16, "G", kMain2, Bass::kOctaves, Arp::kPulse},
      {16, "C", kMain, Bass::kOctaves, Arp::kPulse},
      {16, "E", kRoll, Bass::kOctaves, Arp::kPulse}},
     {{0, 64,
       "A5.6 G5.2 F5.4 A5.4 B5.4 A5.2 G5.2 D5.4 G5.4 "
       "E5.6 D5.2 C5.2 E5.2 G5.4 G#5.8~ E5.4 B4.4",
       kSquare, 38}}},
    // 10: chorus, landing, and three rows into the cube
    {{{16, "F", kMain, Bass::kOctaves, Arp::kPulse},
      {16, "G", kMain2, Bass::kOctaves, Arp::kPulse},
      {16, "Am", kFill, Bass::kOctaves, Arp::kPulse},
      {3, "Am", "SSS", Bass::kNone, Arp::kPulse}},
     {{0, 51, "A5.6 G5.2 F5.4 C5.4 D5.4 G5.4 B5.4 A5.2 G5.2 A5.16~v -.3", kSquare, 38}}},
    // 11: second verse on the saw, with slides
    {{{16, "Am", kCrash, Bass::kSync, Arp::kPulse},
      {16, "F", kMain, Bass::kSync, Arp::kPulse},
      {16, "C", kMain2, Bass::kSync, Arp::kPulse},
      {16, "G", kFill, Bass::kSync, Arp::kPulse}},
     {{0, 64,
       "E5.4 A4.2 C5.2 E5.4 D5.2 C5.2 C5.6 A4.2 F4.2 A4.2 C5.4 "
       "G4.4 C5.2 E5.2 G5.4 E5.2 /D5.2 D5.12~ B4.2 C5.2",
       kSaw, 36}}},
    // 12: second verse, turning to the solo
    {{{16, "Am", kMain, Bass::kSync, Arp::kPulse},
      {16, "F", kMain2, Bass::kSync, Arp::kPulse},
      {16, "G", kMain, Bass::kSync, Arp::kPulse},
      {16, "G", kRoll, Bass::kSync, Arp::kPulse}},
     {{0, 64,
       "E5.4 A4.2 C5.2 E5.4 A5.4 G5.2 F5.2 E5.2 C5.2 A4.4 /C5.4 "
       "D5.6 B4.2 G4.4 B4.4 D5.10~ E5.2 F5.2 G5.2",
       kSaw, 36}}},
    // 13: solo
    {{{16, "Am", kCrash, Bass::kOctaves, Arp::kPad},
      {16, "F", kMain2, Bass::kOctaves, Arp::kPad},
      {16, "C", kMain, Bass::kOctaves, Arp::kPad},
      {16, "G", kFill, Bass::kOctaves, Arp::kPad}},
     {{0, 64,
       "A4.1 C5.1 E5.1 A5.1 E5.1 C5.1 A4.1 C5.1 E5.2 A5.2 G5.2 E5.2 "
       "F5.1 A5.1 C5.1 A5.1 F5.2 C5.2 A4.4~ C5.2 F5.2 "
       "G5.2 E5.2 C5.2 E5.2 G5.4 /A5.2 G5.2 "
       "D5.1 G5.1 B5.1 G5.1 D5.1 B4.1 G4.2 B4.8~",
       kBuzz, 34}}},
    // 14: five rows of toms, then the bridge in half time with the rings
    {{{5, "E", "SSTTt", Bass::kNone, Arp::kNone},
      {16, "Dm", kHalf, Bass::kHalf, Arp::kOpen, kSine, kBridge},
      {16, "Am", kHalf, Bass::kHalf, Arp::kOpen, kSine, kBridge},
      {16, "Dm", kHalfFill, Bass::kHalf, Arp::kOpen, kSine, kBridge}},
     {{0, 53, "G#5.2 B5.3 F5.8~ E5.4 D5.4 E5.8~ C5.4 A4.4 D5.4 F5.4 A5.8~", kTriangle, 18}}},
    // 15: the breath: a soft kick and hat, the bass and one quiet sine, played twice
    {{{16, "E", kBreath, Bass::kSoftHalf, Arp::kNone, kPad, kBridge},
      {16, "Am", kBreath, Bass::kSoftHalf, Arp::kNone, kPad, kBridge}},
     {{0, 32, "B4.16~ C5.16~v", kSine, 14}}},
    // 16: the bridge's last bar without its chords, three rows of snare, and
    // the build begins with the flag, the drums and the bass climbing bar by bar
    {{{16, "F", kHalfFill, Bass::kHalf, Arp::kNone, kSine, kBridge},
      {3, "F", "SSS", Bass::kNone, Arp::kOpen, kSine, 40},
      {16, "F", kFour, Bass::kDrive, Arp::kPulse, kPad, 44},
      {16, "F", "K.S.K.S.K.S.K.S.", Bass::kDrive, Arp::kPulse, kPad, 52}},
     {{0, 16, "A5.8~ G#5.8~v", kTriangle, 24},
      {16, 35, "-.3 C5.2 F5.2 A5.2 F5.2 C5.2 F5.2 A5.2 F5.2 C5.2 F5.2 A5.2 F5.2 C5.2 F5.2 A5.2 F5.2", kThin, 34}}},
    // 17: the build on the dominant over a growing roll (built below), played twice
    {{{16, "G", kOff, Bass::kDrive, Arp::kPulse}}, {{0, 16, "D5.2 G5.2 B5.2 G5.2 D5.2 G5.2 B5.2 G5.2", kThin, 34}}},
    // 18: the hook's tail, into the last chorus with the closing page
    {{{16, "Am", kMain, Bass::kOctaves, Arp::kPulse},
      {16, "G", kFill, Bass::kOctaves, Arp::kPulse},
      {11, "E", "K.S.SgSgTTt", Bass::kDrive, Arp::kPulse}},
     {{0, 43,
       "A5.2 -.2 E5.2 A5.2 -.2 G5.2 E5.2 -.2 D5.2 -.2 B4.2 D5.2 G5.1 F5.1 E5.1 D5.1 C5.1 B4.1 A4.2 "
       "E5.2 F5.2 G5.2 G#5.2 B5.3",
       kThin, 40}}},
    // 19: the cadence: a fill on the dominant, then the tonic rings out as the
    // finale fades the show (ends with the jump, below)
    {{{11, "E", "K.SgSgRRrrr", Bass::kDrive, Arp::kPulse},
      {16, "Am", "X...............", Bass::kRing, Arp::kPad},
      {16, "Am", kOff, Bass::kNone, Arp::kPad},
      {16, "Am", kOff, Bass::kNone, Arp::kPad},
      {5, "Am", ".....", Bass::kNone, Arp::kPad}},
     {{0, 64, "B4.2 C5.2 D5.2 E5.2 G#5.3 A5.53~v", kOrgan, 40}}},
};

const int kOrder[27] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 10, 11, 12, 13, 14, 15, 15, 16, 17, 17, 3, 18, 8, 9, 8, 19};

Pattern compose(int index) {
  const Score& s = kScore[index];
  Pattern p{};
  int row = 0;
  for (const Bar& bar : s.bars) {
    std::vector<Chord> chords = parseChords(bar.chord);
    if (chords.size() != 1 || bar.rows < 1 || row + bar.rows > 64) throw std::runtime_error("a bar has one chord");
    drumBar(p, row, bar.rows, bar.drums, bar.level);
    bassBar(p, row, bar.rows, chords[0], bar.bass, bar.level);
    arpBar(p, row, bar.rows, chords[0], bar.arp, bar.arpSample);
    row += bar.rows;
  }
  for (const Lead& l : s.lead) leadLine(p, l.from, l.notes, l.sample, l.volume, l.rows);

  if (index == 0) {
    // A noise riser over the last bar: it starts low and quiet, then a tone
    // portamento carries it to the top while it swells.
    p[48][kDrums] = {kNoise, 0, 0xC, 0x0C};
    p[49][kDrums] = {0, 35, 0x3, 0x0D};
    for (int r = 50; r < 64; ++r) p[r][kDrums] = {0, -1, 0x5, 0x10};
  }
  if (index == 17) {
    // The snare on every beat grows louder row by row, retriggered between.
    for (int r = 0; r < 16; ++r) {
      if (r % 4 == 0)
        p[r][kDrums] = {kSnare, 19, 0xC, 24 + 2 * r};
      else
        p[r][kDrums] = {0, 19, 0xE, r < 8 ? 0x93 : 0x92};
    }
  }
  putGlobal(p, 0, 0xF, 0x05);
  if (row < 64) putGlobal(p, row - 1, 0xD, 0x00);
  if (index == 19) putGlobal(p, 63, 0xB, 0x04);
  return p;
}

void put16(art::Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void putName(art::Bytes& b, const std::string& name, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) b.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
}

void generate(const std::string& dir) {
  std::array<Slot, 32> slots{};  // 1..31
  auto looped = [](Wave w, int start) {
    Slot s;
    s.loopStart = start;
    s.loopLength = static_cast<int>(w.size()) - start;
    s.data = std::move(w);
    return s;
  };
  slots[kHat] = {"hat", makeHat(), 50, 0, 0};
  slots[kBass] = looped(makeBass(), 0);
  slots[kBass].name = "bass";
  slots[kBass].volume = 34;
  slots[kPad] = looped(makePad(), 4);
  slots[kPad].name = "chords";
  slots[kPad].volume = 32;
  slots[kKick] = {"kick", makeKick(), 64, 0, 0};
  slots[kSnare] = {"snare", makeSnare(), 58, 0, 0};
  slots[kNoise] = looped(makeNoise(), 0);
  slots[kNoise].name = "noise";
  slots[kNoise].volume = 40;
  static const char* const kChipNames[8] = {"square", "quarter pulse", "thin pulse", "triangle",
                                            "saw",    "sine",          "organ",      "buzz"};
  std::vector<Wave> chips = makeChips();
  for (int i = 0; i < 8; ++i) {
    slots[kSquare + i] = looped(chips[i], 2);
    slots[kSquare + i].name = kChipNames[i];
    slots[kSquare + i].volume = 36;
  }
  slots[kSine].volume = 16;  // only the bridge's chords take it

  art::Bytes m;
  putName(m, "glass horizon", 20);
  for (int i = 1; i <= 31; ++i) {
    const Slot& s = slots[i];
    putName(m, s.name, 22);
    if (s.data.size() % 2) throw std::runtime_error("sample lengths are whole words");
    put16(m, static_cast<int>(s.data.size() / 2));
    m.push_back(0);  // finetune
    m.push_back(static_cast<std::uint8_t>(s.volume));
    if (s.loopLength > 0) {
      put16(m, s.loopStart / 2);
      put16(m, s.loopLength / 2);
    } else {
      put16(m, 0);
      put16(m, s.data.empty() ? 0 : 1);  // one word: one-shot
    }
  }
  m.push_back(27);
  m.push_back(127);
  for (int i = 0; i < 128; ++i) m.push_back(static_cast<std::uint8_t>(i < 27 ? kOrder[i] : 0));
  for (char c : std::string("M.K.")) m.push_back(static_cast<std::uint8_t>(c));

  for (int index = 0; index < 20; ++index) {
    Pattern p = compose(index);
    for (const Row& row : p) {
      for (const Cell& c : row) {
        int period = c.note >= 0 ? kPeriods[c.note] : 0;
        m.push_back(static_cast<std::uint8_t>((c.sample & 0xF0) | (period >> 8)));
        m.push_back(static_cast<std::uint8_t>(period & 0xFF));
        m.push_back(static_cast<std::uint8_t>(((c.sample & 0x0F) << 4) | c.effect));
        m.push_back(static_cast<std::uint8_t>(c.param));
      }
    }
  }
  std::size_t sampleBytes = 0;
  for (int i = 1; i <= 31; ++i) {
    for (std::int8_t v : slots[i].data) m.push_back(static_cast<std::uint8_t>(v));
    sampleBytes += slots[i].data.size();
  }
  if (sampleBytes != 4534) throw std::runtime_error("sample data must be 4534 bytes");
  art::writeAsset(dir, "song.bin", m);
}

}  // namespace

int main(int argc, char** argv) { return art::generatorMain(argc, argv, generate); }
