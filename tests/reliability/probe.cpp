/*
 * Plays the whole show on the virtual machine while hooks and a port watch record what happens,
 * then boils the record down for comparison between runs. runProbed schedules the key strokes,
 * collects events and refreshes during the run, and reads the final machine state afterwards.
 * Probe::stepEnds and Probe::eventKinds work purely on that record. The remaining helpers choose
 * instants at which to send keys, with undisturbedRun as the shared baseline.
 */
#include "reliability/probe.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/core/cli.h"
#include "show/display/textPage.h"
#include "show/frame/frameClock.h"

namespace reliability {

namespace {

// Sits on the keyboard's data port and notes each fresh ESC press the
// program takes from it: the instant the keyboard handler saw the key.
class KeyPortWatch : public machine::PortDevice {
 public:
  KeyPortWatch(machine::Machine& m, std::vector<Time>& seen) : m_(m), seen_(seen) {}
  std::uint8_t in8(std::uint16_t port) override {
    // The status bit must be sampled before the data port is read, since that read takes the byte
    // and clears the bit. Without it, a repeated read of an old ESC code would count as a second
    // press.
    bool fresh = port == 0x60 && (m_.keyboard().in8(0x64) & 1);
    std::uint8_t v = m_.keyboard().in8(port);
    if (fresh && v == 0x01) seen_.push_back(m_.now());
    return v;
  }
  void out8(std::uint16_t port, std::uint8_t value) override { m_.keyboard().out8(port, value); }
  Time nextChange(std::uint16_t port, Time now) override { return m_.keyboard().nextChange(port, now); }

 private:
  machine::Machine& m_;
  std::vector<Time>& seen_;
};

// A missing key and a field of another type both give -1, the same value SeenEvent uses for "no
// number".
std::int64_t number(const machine::TraceEvent& e, const char* key) {
  for (const auto& [k, v] : e.fields)
    if (k == key)
      if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  return -1;
}

}  // namespace

const char* stepName(int step) {
  static const char* names[kStepCount] = {"start-up", "effect A",     "credits page", "effect B",
                                          "effect C", "news page",    "effect D",     "effect E",
                                          "effect F", "closing page", "finale"};
  return step >= 0 && step < kStepCount ? names[step] : "?";
}

bool skippable(int step) { return step != kStartUp && step != kEffectC && step != kFinale; }

Probe runProbed(const std::vector<Stroke>& strokes) {
  host::RunOptions options;
  options.platform.environment = host::environmentFor(host::Options{});
  host::ShowRun run(options);
  machine::Machine& m = run.machine();
  platform::Platform& pc = run.platform();
  Probe p;
  KeyPortWatch watch(m, p.escSeen);
  // Only the data port is diverted. The watch lives on this stack frame, so the keyboard is mapped
  // back before returning.
  m.mapPorts(0x60, 0x60, &watch);
  for (const Stroke& s : strokes) {
    std::uint8_t code = s.code;
    // The code is captured by value because the event fires during the run, long after this loop
    // iteration has ended.
    m.events().schedule(s.at, [&m, code] { m.keyboard().send(code); });
  }

  std::vector<bool> shutdownAt;
  host::RunHooks hooks;
  hooks.onRefresh = [&](host::ShowRun&) {
    p.refreshes.push_back(m.now());
    // Grows in step with p.refreshes, so one index serves both lists.
    shutdownAt.push_back(show::shutdownStarted);
    if (p.newsStart < 0 && show::typingDelay == 2) p.newsStart = m.now();
  };
  hooks.onConsole = [&](host::ShowRun&, std::string_view text) { p.console += text; };
  hooks.onTrace = [&](host::ShowRun&, const machine::TraceEvent& e) {
    SeenEvent s{e.t, e.name};
    if (e.name == "card-reset") {
      s.a = number(e, "value");
      p.cardResets.push_back(s);
      return;
    }
    if (e.name.rfind("card-", 0) == 0 || e.name == "dos-print" || e.name == "step") return;
    if (e.name == "irq-handler") s.a = number(e, "line");
    if (e.name == "video-mode") s.a = number(e, "mode");
    if (e.name == "exit") s.a = number(e, "status");
    if (e.name == "timer") {
      s.a = number(e, "mode");
      s.b = number(e, "divisor");
    }
    // Sampled while the event is being reported. stepEnds relies on it to recognise releases.
    s.frameTickInstalled = pc.handler(0) == &show::frameTickHandler;
    p.events.push_back(s);
  };

  run.listen(hooks);
  p.result = run.run();
  m.mapPorts(0x60, 0x60, &m.keyboard());

  // The finale is the last 100 refreshes before the shutdown began.
  for (std::size_t i = shutdownAt.size(); i-- > 0;) {
    // Walking backwards finds the last refresh before the flag was set. If that is index 500, the
    // finale runs from 401 to 500; with fewer than 100 refreshes finaleStart stays -1 and stepEnds
    // gives up.
    if (!shutdownAt[i]) {
      if (i >= 99) p.finaleStart = p.refreshes[i - 99];
      p.finaleEnd = p.refreshes[i];
      break;
    }
  }
  p.videoMode = pc.videoMode();
  p.timerMode = m.pit().mode();
  p.timerDivisor = m.pit().divisor();
  p.firmwareHandlers = pc.handler(0) == &platform::Platform::biosTimerHandler &&
                       pc.handler(1) == &platform::Platform::biosKeyboardHandler;
  for (int line = 2; line < 16; ++line) {
    platform::InterruptHandler h = pc.handler(line);
    if (h != nullptr && h != &platform::Platform::unusedLineHandler) p.firmwareHandlers = false;
  }
  p.cardLineMasked = (m.pic().mask(0) & (1 << 5)) != 0;
  p.voicesQuiet = true;
  // With no card present, voicesQuiet stays true.
  if (machine::Gf1* card = m.gf1()) {
    for (int v = 0; v < machine::Gf1::kVoices; ++v)
      if (card->voiceRunning(v) || card->rampRunning(v)) p.voicesQuiet = false;
  }
  p.keysQueued = pc.keysQueued();
  return p;
}

std::vector<Time> Probe::stepEnds() const {
  std::vector<Time> releases;
  for (const SeenEvent& e : events)
    if (e.name == "irq-handler" && e.a == 0 && e.frameTickInstalled) releases.push_back(e.t);
  // Start-up installs the tick handler, then every effect's release does.
  if (releases.size() != 7 || newsStart < 0 || finaleStart < 0 || !result.exited) return {};
  Time endA = -1, closingStart = -1;
  for (const SeenEvent& e : events) {
    // The standard rate may also be set during start-up, so only a timer event after the second
    // release can end effect A.
    if (endA < 0 && e.name == "timer" && e.t > releases[1] && e.a == 3 && e.b == 65536) endA = e.t;
    if (closingStart < 0 && e.name == "video-mode" && e.t > releases[6] && e.a == 0x13) closingStart = e.t;
  }
  if (endA < 0 || closingStart < 0) return {};
  // Same order as Step, so a step can index the result. releases[0] is start-up's own installation
  // and ends no step.
  return {releases[1], endA,        releases[2],  releases[3], newsStart, releases[4],
          releases[5], releases[6], closingStart, finaleStart, result.end};
}

// Setting mode 13h reads "video-mode 19 -1"; a timer event reads "timer 3 65536" or ends in
// "measured".
std::vector<std::string> Probe::eventKinds() const {
  std::vector<std::string> v;
  // A measured timer divisor depends on where the port accesses fall against
  // the retrace to the microsecond, which a key's interrupt may shift.
  for (const SeenEvent& e : events)
    v.push_back(e.name + " " + std::to_string(e.a) + " " +
                (e.name == "timer" && e.b != 65536 ? std::string("measured") : std::to_string(e.b)));
  return v;
}

const Probe& undisturbedRun() {
  static const Probe p = runProbed({});
  return p;
}

double sweepScale() {
  const char* s = std::getenv("SHOW386_SWEEP_SCALE");
  if (!s || !*s) return 1.0;
  // Text that is not a number becomes 0 here and so falls back to the full sweep, as does 2.
  double v = std::atof(s);
  return v > 0 && v <= 1 ? v : 1.0;
}

std::vector<Time> scaled(const std::vector<Time>& instants, std::size_t atLeast) {
  double scale = sweepScale();
  std::size_t want = static_cast<std::size_t>(instants.size() * scale + 0.5);
  if (want < atLeast) want = atLeast;
  if (want >= instants.size()) return instants;
  std::vector<Time> out;
  // Ten instants at scale 0.25 round to three, taken from indices 0, 3 and 6. The first is kept,
  // the last is not.
  for (std::size_t i = 0; i < want; ++i) out.push_back(instants[i * instants.size() / want]);
  return out;
}

// `count` must be positive. Jitter is at most 999 thousandths of a slot, so the instants stay in
// order and below `to`.
std::vector<Time> spreadInstants(Time from, Time to, int count, std::uint32_t seed) {
  std::vector<Time> v;
  std::uint32_t x = seed * 2654435761u + 1;
  Time slot = (to - from) / count;
  for (int i = 0; i < count; ++i) {
    // Unsigned wrap-around is part of the generator. The low eight bits are dropped below because
    // they repeat with short periods.
    x = x * 1664525u + 1013904223u;
    v.push_back(from + i * slot + static_cast<Time>((x >> 8) % 1000) * (slot / 1000));
  }
  return v;
}

// An instant before the first refresh gets the first interval; one at or after the last gets 14
// ms, about a refresh at 70 Hz.
Time refreshPeriodAt(const Probe& p, Time t) {
  for (std::size_t i = 1; i < p.refreshes.size(); ++i)
    if (p.refreshes[i] > t) return p.refreshes[i] - p.refreshes[i - 1];
  return machine::picosFromMillis(14);
}

std::string secondsText(Time t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f s", machine::secondsFromPicos(t));
  return buf;
}

}  // namespace reliability
