// show386: the show on its virtual PC, in a window or headless.
//
// Exit status: what the program hands to DOS when the run ends (the end of
// the show, ESC, --until); 2 for a bad command line, an output that cannot
// be created or written, or no display for the window; 128 + the signal
// after SIGINT, SIGTERM or SIGHUP, once every output is finished.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/cli.h"
#include "host/core/contact_sheet.h"
#include "host/core/output_file.h"
#include "host/core/presenter.h"
#include "host/core/recorder.h"
#include "host/core/run.h"
#include "host/core/seek.h"
#include "host/core/signals.h"
#include "host/core/video_export.h"
#include "host/window.h"

#include <unistd.h>

namespace {
// What the program prints through DOS goes out as it comes: to standard
// output, or to standard error when an output has standard output, so that
// the stream there is only data. Held back, it waits until the run passes
// an instant (and is dropped if the run fails before it).
class Console : public host::RunListener {
 public:
  explicit Console(std::FILE* stream) : stream_(stream) {}
  void holdUntil(machine::Time t) {
    holding_ = true;
    holdUntil_ = t;
  }
  // The text held back goes out now, and from here on as it comes.
  void release() {
    if (!holding_) return;
    holding_ = false;
    put(held_);
    held_.clear();
    if (finished_) endLine();
  }
  void refresh(host::ShowRun& run) override {
    if (holding_ && run.machine().now() > holdUntil_) release();
  }
  void console(host::ShowRun& run, std::string_view text) override {
    if (holding_ && run.machine().now() <= holdUntil_) {
      held_ += text;
      return;
    }
    release();
    put(text);
  }
  void finished(host::ShowRun&, const host::RunResult&) override {
    finished_ = true;
    if (!holding_) endLine();
  }

 private:
  void put(std::string_view text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fflush(stream_);
    last_ = text.back();
  }
  // DOS leaves its cursor behind the last character; a terminal prompt,
  // or a message of ours on standard error, starts on a line of its own.
  void endLine() {
    if (last_ && last_ != '\n' && (stream_ == stderr || isatty(fileno(stream_)))) std::fputc('\n', stream_);
  }

  std::FILE* stream_;
  char last_ = 0;
  bool holding_ = false, finished_ = false;
  machine::Time holdUntil_ = 0;
  std::string held_;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "show386: %s\n", message.c_str());
  return 2;
}

// The latest instant the options name (a picture, a seek), or 0.
machine::Time latestInstant(const host::Options& o, machine::Time seek) {
  machine::Time latest = seek;
  for (const host::PngRequest& p : o.pngs) latest = std::max(latest, p.at);
  return latest;
}

// Checks the instants the options name against where a run ended that went
// at least as far as the latest of them (or stopped before the show's end):
// a picture or a seek past the end cannot take effect.
std::string checkAgainstTheEnd(const host::Options& o, machine::Time seek, const host::RunResult& r) {
  if (!r.exited) return "";
  std::string end = "the show ends at " + host::secondsText(r.end);
  for (const host::PngRequest& p : o.pngs)
    if (p.at > r.end) return "--png-at " + host::secondsText(p.at) + " comes after the end: " + end;
  if (seek > r.end) return "--seek " + host::secondsText(seek) + " goes past the end: " + end;
  return "";
}

// The same, found before the run by running the show unpresented only as
// far as the latest instant.
std::string probeTheEnd(const host::Options& o, machine::Time seek, const host::RunOptions& run) {
  machine::Time latest = latestInstant(o, seek);
  if (latest == 0) return "";
  host::RunOptions probe = run;
  probe.until = std::min(run.until, latest + 1);
  return checkAgainstTheEnd(o, seek, host::timelineOf(probe).result);
}
}  // namespace

int main(int argc, char** argv) {
  // First of all, so that no signal can leave a temporary file behind.
  host::catchTerminationSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  host::ParseResult parsed = host::parseCommandLine(args);
  if (!parsed.error.empty()) return fail(parsed.error);
  const host::Options& o = parsed.options;
  if (o.help || o.version) {
    std::string text = o.help ? host::usageText() : std::string("show386 ") + SHOW386_VERSION + "\n";
    // A full device or a closed pipe is no success.
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
      return fail(std::string("cannot write to standard output: ") + std::strerror(errno));
    return 0;
  }

  // Pictures, sound and video are no text for a terminal (as compressors
  // refuse to write one).
  if (isatty(1)) {
    std::vector<std::pair<const char*, std::string>> binary = {
        {"--wav", o.wav}, {"--video", o.video}, {"--contact-sheet", o.contactSheet}};
    for (const host::PngRequest& p : o.pngs) binary.push_back({"--png-at", p.path});
    for (const auto& [option, path] : binary)
      if (path == "-" || path == "/dev/stdout")
        return fail(std::string(option) + ": standard output is a terminal; name a file or redirect it");
  }

  // Every output is created before anything runs; returning early abandons
  // them all, and leaves every existing file as it was.
  host::OutputSet outputs;
  std::string err;

  if (!o.contactSheet.empty()) {
    host::OutputFile* sheetFile = outputs.add(o.contactSheet, err);
    if (!sheetFile) return fail(err);
    host::RunOptions sheet;
    sheet.platform.environment = host::environmentFor(o);
    err = host::writeContactSheet(*sheetFile, sheet);
    if (int s = host::terminationSignal()) return host::statusAfterSignal(s);
    if (!err.empty()) return fail(err);
    if (err = outputs.commit(); !err.empty()) return fail(err);
    return 0;
  }

  host::RunOptions run;
  run.keys = o.keys;
  run.until = o.until;
  run.platform.environment = host::environmentFor(o);
  if (o.listSteps) {
    std::string text = host::stepListText(host::timelineOf(run));
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
      return fail(std::string("cannot write to standard output: ") + std::strerror(errno));
    return 0;
  }
  machine::Time seek = o.seek;
  if (!o.seekStep.empty()) {
    // Where the step begins in this run: the keys given may move it.
    if (err = host::resolveSeekStep(o.seekStep, host::timelineOf(run), seek); !err.empty()) return fail(err);
  }

  // Headless, every key is known before the run starts, so the frame hashes
  // can be taken on other cores by copies of it; the window's keys come live.
  host::Recorder recorder;
  if (err = recorder.open(o, outputs, o.headless ? host::coresAvailable() : 0, run.until); !err.empty())
    return fail(err);
  std::unique_ptr<host::VideoExport> video;
  std::optional<host::RunResult> whole;  // the run's end, when it is known already
  if (!o.video.empty()) {
    host::OutputFile* videoFile = outputs.add(o.video, err);
    if (!videoFile) return fail(err);
    // The progress bar's total: where this run will end, found by running
    // it once unpresented (a fraction of a second).
    whole = host::timelineOf(run).result;
    machine::Time total = whole->end;
    video = std::make_unique<host::VideoExport>();
    // Headless, the pictures are encoded in pieces on every core; the
    // window's run is paced, so one encoder keeps up with it.
    int workers = o.headless ? host::coresAvailable() : 1;
    if (err = video->open(*videoFile, total, workers); !err.empty()) return fail(err);
  }
  // Headless with every output a file of its own, the run itself finds a
  // picture past the end: nothing it wrote replaces anything until it ended
  // well, and its DOS text waits until it passed the picture's instant.
  // That saves running the show twice as far as the picture.
  const bool checkAfterTheRun =
      !whole && o.headless && seek == 0 && !outputs.anyInPlace() && latestInstant(o, seek) > 0;
  if (whole) {
    err = checkAgainstTheEnd(o, seek, *whole);
  } else if (!checkAfterTheRun) {
    err = probeTheEnd(o, seek, run);
  }
  if (!err.empty()) return fail(err);
  host::Window window;
  if (!o.headless) {
    host::WindowOptions wo;
    wo.scale = o.scale;
    wo.fullscreen = o.fullscreen;
    wo.integerScaling = o.integerScaling;
    wo.squareAspect = o.squareAspect;
    if (err = window.open(wo); !err.empty()) return fail(err);
  }
  if (int s = host::terminationSignal()) return host::statusAfterSignal(s);

  // The files and the video hold one straight run from power-on; the
  // window, the console and the signal watch follow the show as played,
  // which the window's timeline keys may move. In this order at every
  // event: the files, the video, the window, the console, the outputs'
  // watch (which stops the run at a write error) and last the signal watch.
  host::Player player(run);
  Console console(outputs.anyToStandardOutput() ? stderr : stdout);
  host::SignalWatch signals;
  const bool files = !o.frameHashes.empty() || !o.trace.empty() || !o.wav.empty() || !o.pngs.empty() || video;
  auto straight = [&](host::RunListener& l) {
    if (files)
      player.record(l);
    else
      player.listen(l);
  };
  straight(recorder);
  if (video) {
    video->setConsoleOnTerminal(isatty(fileno(outputs.anyToStandardOutput() ? stderr : stdout)) != 0);
    player.record(*video);
  }
  if (!o.headless) {
    player.listen(window);
    window.attach(player);
  }
  if (checkAfterTheRun) console.holdUntil(latestInstant(o, seek));
  player.listen(console);
  straight(outputs);
  player.listen(signals);
  double wallStart = host::LiveScreen::wallClock(), cpuStart = host::processCpuSeconds();
  host::RunResult result = player.play(o.headless ? 0 : seek);
  host::ShowRun& show = *player.run();
  if (checkAfterTheRun) {
    if (err = checkAgainstTheEnd(o, seek, result); !err.empty()) {
      outputs.abandon();
      return fail(err);
    }
    console.release();
  }
  if (!o.headless) window.close(show);
  if (o.stats) {
    if (!o.headless) {
      std::fputs(host::statsText(window.stats()).c_str(), stderr);
    } else {
      // Nothing is presented headless: how fast the machine ran instead.
      double wall = host::LiveScreen::wallClock() - wallStart, cpu = host::processCpuSeconds() - cpuStart;
      double virt = machine::secondsFromPicos(result.end);
      std::fprintf(stderr, "show386: %.2f virtual s in %.3f s (%.0fx real time), CPU %.0f %% of a core\n", virt, wall,
                   wall > 0 ? virt / wall : 0.0, wall > 0 ? cpu / wall * 100 : 0.0);
    }
  }
  // A write error ends the run at once; nothing it wrote replaces anything.
  if (err = outputs.error(); !err.empty() || !(err = recorder.error()).empty()) {
    if (video) video->abandon();
    return fail(err);
  }
  if (video) {
    if (err = video->finish(show); !err.empty()) return fail(err);
  }
  if (err = outputs.commit(); !err.empty()) return fail(err);
  if (video) std::fprintf(stderr, "show386: %s\n", video->summary().c_str());
  if (int s = host::terminationSignal()) return host::statusAfterSignal(s);
  return result.exited ? result.status : 0;
}
