#include "host/core/presenter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#ifndef __EMSCRIPTEN__
#include <sys/resource.h>
#endif

namespace host {

namespace {
// Pictures queued at most: the lead is four or five of them, the rest is
// room for a display that stalls for a moment.
constexpr std::size_t kQueueCapacity = 24;
// A sound device whose count stands still this long, with sound queued,
// has stopped; the wall clock takes over for the rest of the run.
constexpr double kStalledAfter = 1.0;
// The queued pictures play out for at most this long after the run ended.
constexpr double kDrainSeconds = 0.5;
}  // namespace

double processCpuSeconds() {
#ifdef __EMSCRIPTEN__
  return -1;
#else
  rusage u{};
  if (getrusage(RUSAGE_SELF, &u) != 0) return -1;
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
#endif
}

double LiveScreen::cpuSeconds() { return processCpuSeconds(); }

double LiveScreen::wallClock() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

LivePresenter::LivePresenter(LiveScreen& screen, LiveSpeaker* speaker)
    : screen_(screen), speaker_(speaker), latest_(std::make_shared<machine::Picture>()) {}

machine::Time LivePresenter::lead() const { return clock_.hasSound() && !stalled_ ? kLeadWithSound : kLeadSilent; }

machine::Time LivePresenter::heardAt(double wall, machine::Time machineNow) {
  double frames = -std::numeric_limits<double>::infinity();
  if (speaker_ && !stalled_) {
    frames = speaker_->framesHeard(wall);
    if (std::isfinite(frames) && clock_.hasSound() && !paused_) {
      double now = screen_.wallNow();
      if (frames != lastHeard_ || lastHeardChange_ < 0) {
        lastHeard_ = frames;
        lastHeardChange_ = now;
      } else if (now - lastHeardChange_ > kStalledAfter && frames < static_cast<double>(clock_.framesQueued())) {
        std::fprintf(stderr, "show386: the sound device stopped playing; the picture keeps to the wall clock\n");
        stalled_ = true;
        frames = -std::numeric_limits<double>::infinity();
      }
    }
  }
  return clock_.at(wall, frames, machineNow, lead());
}

machine::Time LivePresenter::speakerNow(ShowRun& run) { return heardAt(screen_.wallNow(), run.machine().now()); }

void LivePresenter::sound(ShowRun& run, const std::vector<std::int16_t>& samples) {
  if (!speaker_ || samples.empty()) return;
  // Only what the device took counts for the clock; a device that is not
  // playing yet (a page before its first gesture) leaves the wall clock on.
  if (speaker_->play(samples)) clock_.queued(run.machine().now(), samples.size() / 2);
}

std::shared_ptr<machine::Picture> LivePresenter::freeBuffer() {
  for (auto& p : pool_)
    if (p.use_count() == 1) return p;
  pool_.push_back(std::make_shared<machine::Picture>());
  return pool_.back();
}

void LivePresenter::picture(ShowRun& run) {
  machine::Vga& vga = run.machine().vga();
  // A VGA that nothing was written to since the last scan-out shows the
  // picture scanned out then: the queue shares it.
  std::uint64_t generation = vga.pictureGeneration();
  if (!scanned_ || generation != latestGeneration_) {
    std::shared_ptr<machine::Picture> buffer = freeBuffer();
    vga.scanOut(*buffer);
    latest_ = std::move(buffer);
    latestGeneration_ = generation;
    scanned_ = true;
  }
  queue_.push_back({run.machine().now(), ++serial_, latest_});
  // A display that stood still for long: the oldest are never shown (and
  // count as dropped when the next is).
  while (queue_.size() > kQueueCapacity) queue_.pop_front();
}

void LivePresenter::presentOne(ShowRun& run) {
  double visible = screen_.awaitRefresh();
  machine::Time machineNow = run.machine().now();
  if (paused_) {
    if (!shown_ && !queue_.empty()) {
      // Landed while paused: the landing's picture.
      shown_ = std::make_unique<Stamped>(queue_.front());
      screen_.show(*shown_->picture, true);
      return;
    }
    if (shown_) screen_.show(*shown_->picture, false);
    return;
  }
  machine::Time due = heardAt(visible, machineNow);
  // The last picture that was on the virtual screen at that instant; those
  // before it are past.
  while (queue_.size() >= 2 && queue_[1].at <= due) queue_.pop_front();
  ++stats_.refreshes;
  if (queue_.empty() || queue_.front().at > due) {
    // Nothing due yet (the very start): the screen keeps what it has.
    if (shown_) {
      ++stats_.repeated;
      screen_.show(*shown_->picture, false);
    }
    return;
  }
  const Stamped& pick = queue_.front();
  bool changed = true;
  if (shown_ && pick.serial == shown_->serial) {
    ++stats_.repeated;
    changed = false;
  } else if (shown_ && pick.serial < shown_->serial) {
    ++stats_.outOfOrder;
  } else {
    ++stats_.presented;
    if (shown_ && countGap_) {
      std::uint64_t gap = pick.serial - shown_->serial - 1;
      stats_.dropped += gap;
      stats_.longestDropRun = std::max(stats_.longestDropRun, gap);
    }
    countGap_ = true;
  }
  if (changed && shown_) {
    const machine::Picture& a = *pick.picture;
    const machine::Picture& b = *shown_->picture;
    changed = &a != &b && (a.width != b.width || a.height != b.height || a.pixels != b.pixels);
  }
  if (!shown_) shown_ = std::make_unique<Stamped>();
  *shown_ = pick;
  double seen = screen_.show(*shown_->picture, changed);
  jitter_.tick(seen, screen_.refreshPeriod());
  // Where the sound was when the picture was seen, against the span the
  // picture was on the virtual screen.
  machine::Time heard = heardAt(seen, machineNow);
  machine::Time off = 0;
  if (heard < shown_->at)
    off = heard - shown_->at;
  else if (queue_.size() >= 2 && heard >= queue_[1].at)
    off = heard - queue_[1].at;
  double offSeconds = machine::secondsFromPicos(off);
  offsetSum_ += offSeconds;
  ++offsetCount_;
  if (std::fabs(offSeconds) > std::fabs(stats_.offsetLargest)) stats_.offsetLargest = offSeconds;
  if (std::fabs(offSeconds) > 0.005) ++stats_.offsetBeyond5ms;
}

void LivePresenter::pace(ShowRun& run) {
  if (wallStart_ < 0) {
    wallStart_ = screen_.wallNow();
    cpuStart_ = screen_.cpuSeconds();
  }
  for (;;) {
    machine::Time now = run.machine().now();
    bool ahead = now - heardAt(screen_.wallNow(), now) > lead();
    if (release_ || (!paused_ && !ahead && queue_.size() + 1 < kQueueCapacity)) {
      release_ = false;
      return;
    }
    presentOne(run);
    screen_.poll(run);
  }
}

void LivePresenter::drain(ShowRun& run) {
  if (wallStart_ < 0) return;
  double until = screen_.wallNow() + kDrainSeconds;
  machine::Time end = run.machine().now();
  while (!queue_.empty() && screen_.wallNow() < until) {
    if (queue_.size() == 1 && shown_ && shown_->serial == queue_.back().serial) break;
    if (heardAt(screen_.wallNow(), end) >= end) break;
    presentOne(run);
  }
  wallEnd_ = screen_.wallNow();
  cpuEnd_ = screen_.cpuSeconds();
}

void LivePresenter::setPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  if (!paused_) {
    clock_.reanchor();
    jitter_.restart();
    lastHeardChange_ = -1;
  }
}

void LivePresenter::restart() {
  queue_.clear();
  clock_.reanchor();
  jitter_.restart();
  countGap_ = false;
  lastHeardChange_ = -1;
}

void LivePresenter::land() {
  if (speaker_) speaker_->flush();
  clock_ = SpeakerClock{};
  stalled_ = false;
  restart();
  shown_.reset();
}

bool LivePresenter::stepForward() {
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    if (shown_ && queue_[i].serial <= shown_->serial) continue;
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(i));
    if (!shown_) shown_ = std::make_unique<Stamped>();
    *shown_ = queue_.front();
    screen_.show(*shown_->picture, true);
    return true;
  }
  return false;
}

PresentStats LivePresenter::stats() const {
  PresentStats s = stats_;
  s.offsetMean = offsetCount_ ? offsetSum_ / static_cast<double>(offsetCount_) : 0.0;
  s.jitterMean = jitter_.meanAbs();
  s.jitterLargest = jitter_.largest();
  s.displayHz = 1.0 / screen_.refreshPeriod();
  s.display = screen_.describe();
  double wallEnd = wallEnd_ >= 0 ? wallEnd_ : screen_.wallNow();
  double cpuEnd = wallEnd_ >= 0 ? cpuEnd_ : screen_.cpuSeconds();
  s.wallSeconds = wallStart_ >= 0 ? wallEnd - wallStart_ : 0.0;
  if (s.wallSeconds > 0 && cpuStart_ >= 0 && cpuEnd >= 0) s.cpuShare = (cpuEnd - cpuStart_) / s.wallSeconds;
  return s;
}

std::string statsText(const PresentStats& s) {
  char buf[1024];
  std::snprintf(buf, sizeof buf,
                "show386: %.1f s presented, %llu refreshes of a %.2f Hz display\n"
                "  drawn by            %s\n"
                "  pictures presented  %llu\n"
                "  repeated            %llu\n"
                "  dropped             %llu (at most %llu in a row)\n"
                "  out of order        %llu\n"
                "  A/V offset          mean %+.2f ms, largest %+.2f ms, %llu beyond 5 ms\n"
                "  pacing jitter       mean %.2f ms, largest %.2f ms\n",
                s.wallSeconds, static_cast<unsigned long long>(s.refreshes), s.displayHz,
                s.display.empty() ? "?" : s.display.c_str(), static_cast<unsigned long long>(s.presented),
                static_cast<unsigned long long>(s.repeated), static_cast<unsigned long long>(s.dropped),
                static_cast<unsigned long long>(s.longestDropRun), static_cast<unsigned long long>(s.outOfOrder),
                s.offsetMean * 1e3, s.offsetLargest * 1e3, static_cast<unsigned long long>(s.offsetBeyond5ms),
                s.jitterMean * 1e3, s.jitterLargest * 1e3);
  std::string out = buf;
  if (s.cpuShare >= 0) {
    std::snprintf(buf, sizeof buf, "  CPU                 %.1f %% of a core\n", s.cpuShare * 100);
    out += buf;
  } else {
    out += "  CPU                 unknown\n";
  }
  return out;
}

}  // namespace host
