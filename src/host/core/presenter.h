#pragma once
// Live presentation by time, for the window and the browser alike. The
// machine runs a little ahead of the speaker into a short queue of pictures
// stamped with virtual time; at each refresh of the real display the
// presenter shows the picture that was on the virtual screen at the instant
// whose sound is leaving the speaker then. A 70 Hz show on a 60 Hz display
// so drops evenly spaced pictures, on a faster one shows every picture once,
// and picture and sound agree by construction.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/core/pacer.h"
#include "host/core/run.h"

namespace host {

// How a picture reaches the real screen.
class LiveScreen {
 public:
  virtual ~LiveScreen() = default;
  // Monotonic wall clock, seconds.
  virtual double wallNow() { return wallClock(); }
  static double wallClock();
  // Seconds between two refreshes of the real display.
  virtual double refreshPeriod() = 0;
  // Waits until it is time to draw for the next refresh of the display and
  // returns the wall instant at which a picture drawn now will be seen.
  virtual double awaitRefresh() = 0;
  // Draws `p` (`changed` false: the same picture as last time, which a
  // screen that keeps its contents need not draw again); returns the wall
  // instant at which it is seen.
  virtual double show(const machine::Picture& p, bool changed) = 0;
  // Window events and keys, between refreshes (may throw StopRun).
  virtual void poll(ShowRun& run) = 0;
  // CPU seconds this front end has used, for the figures; below zero when
  // it cannot tell.
  virtual double cpuSeconds();
  // What draws, for the figures ("software renderer", "opengl, vsync").
  virtual std::string describe() { return ""; }
};

// How samples reach the speaker.
class LiveSpeaker {
 public:
  virtual ~LiveSpeaker() = default;
  // False when the device did not take them (it is not playing yet).
  virtual bool play(const std::vector<std::int16_t>& samples) = 0;
  // Frames of everything played that have left the speaker by wall instant
  // `wall`: what was handed over less what is queued and in the device's
  // buffer; below zero until the first buffer starts. Negative infinity:
  // the device tells nothing (yet).
  virtual double framesHeard(double wall) = 0;
  // Drops what is queued and starts counting afresh (a seek: the sound
  // queued belongs to the instant left).
  virtual void flush() {}
};

struct PresentStats {
  std::uint64_t refreshes = 0;  // refreshes of the real display
  std::uint64_t presented = 0;  // pictures of the machine put on screen
  std::uint64_t repeated = 0;   // display refreshes that kept the picture before
  std::uint64_t dropped = 0;    // pictures of the machine never shown
  std::uint64_t longestDropRun = 0;
  std::uint64_t outOfOrder = 0;
  // Signed distance of the speaker's instant, when a picture was seen, from
  // the span that picture was on the virtual screen (0 inside), seconds.
  double offsetMean = 0, offsetLargest = 0;
  std::uint64_t offsetBeyond5ms = 0;         // pictures seen more than 5 ms off
  double jitterMean = 0, jitterLargest = 0;  // seconds off the display's period
  double displayHz = 0;
  std::string display;
  double wallSeconds = 0;
  double cpuShare = -1;  // of one core; below zero when unknown
};
std::string statsText(const PresentStats& s);

class LivePresenter {
 public:
  // `speaker` may be null: no sound device, the wall clock paces.
  LivePresenter(LiveScreen& screen, LiveSpeaker* speaker);

  // The sound of the last refresh, on its way to the speaker.
  void sound(ShowRun& run, const std::vector<std::int16_t>& samples);
  // The machine reached a refresh: its picture joins the queue.
  void picture(ShowRun& run);
  // Presents display refreshes until the machine may run on: until it is no
  // more than the lead ahead of the speaker (and not paused).
  void pace(ShowRun& run);
  // The run ended: what is queued plays out.
  void drain(ShowRun& run);

  void setPaused(bool paused);
  bool paused() const { return paused_; }
  // Forget the queue and the clocks' history (after running unpresented).
  void restart();
  // A seek landed: the sound queued and the picture on screen belong to the
  // instant left. The first picture queued from here is shown at the next
  // refresh of the display, paused or not.
  void land();
  // Paused: the next picture queued after the one on screen is shown; false
  // when there is none yet (the machine has to run a refresh first).
  bool stepForward();
  // pace() returns at its next turn, paused or not (a seek was asked for).
  void release() { release_ = true; }

  // The machine's newest picture and the one on screen (with its instant).
  const machine::Picture& latest() const { return *latest_; }
  const machine::Picture* shown() const { return shown_ ? shown_->picture.get() : nullptr; }
  machine::Time shownAt() const { return shown_ ? shown_->at : 0; }

  PresentStats stats() const;
  // The virtual instant heard now.
  machine::Time speakerNow(ShowRun& run);

  // How far the machine runs ahead of the speaker.
  static constexpr machine::Time kLeadWithSound = machine::picosFromMillis(60);
  static constexpr machine::Time kLeadSilent = machine::picosFromMillis(40);

 private:
  struct Stamped {
    machine::Time at;
    std::uint64_t serial;
    std::shared_ptr<machine::Picture> picture;
  };
  void presentOne(ShowRun& run);
  machine::Time lead() const;
  machine::Time heardAt(double wall, machine::Time machineNow);
  std::shared_ptr<machine::Picture> freeBuffer();

  LiveScreen& screen_;
  LiveSpeaker* speaker_;
  SpeakerClock clock_;
  JitterMeter jitter_;
  std::deque<Stamped> queue_;
  std::vector<std::shared_ptr<machine::Picture>> pool_;
  std::shared_ptr<machine::Picture> latest_;
  std::uint64_t latestGeneration_ = 0;
  bool scanned_ = false;
  std::uint64_t serial_ = 0;
  std::unique_ptr<Stamped> shown_;
  bool paused_ = false;
  bool release_ = false;
  bool countGap_ = true;
  bool stalled_ = false;
  // The sound device's progress, to notice one that stopped answering.
  double lastHeard_ = 0;
  double lastHeardChange_ = -1;

  PresentStats stats_;
  double offsetSum_ = 0;
  std::uint64_t offsetCount_ = 0;
  double wallStart_ = -1;
  double cpuStart_ = -1;
  double wallEnd_ = -1, cpuEnd_ = -1;
};

// Seconds of CPU this process used (user and system), or below zero.
double processCpuSeconds();

}  // namespace host
