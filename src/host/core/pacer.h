#pragma once
// Live pacing: which virtual instant the listener hears now, and how far
// the machine may run ahead of it. Shared by the window and the browser;
// neither knows anything of SDL or the page.
#include <cstdint>
#include <deque>

#include "machine/time.h"

namespace host {

// The virtual instant whose sound is leaving the speaker at a wall instant.
// With a sound device it follows the frames the device has played out (what
// was handed over, less what is still queued or in the device's buffer);
// without one, or while the device says nothing, it is the wall clock.
class SpeakerClock {
 public:
  // Samples of `frames` stereo frames handed to the device, which the card
  // produced up to virtual instant `end`.
  void queued(machine::Time end, std::uint64_t frames);

  // Virtual instant heard at wall instant `wall` (seconds). `framesHeard`
  // is the device's account then: frames of what was handed over that have
  // left the speaker (below zero while the first buffer is on its way), or
  // negative infinity when it tells nothing; the wall clock leads then,
  // anchored the first time so that the speaker trails `machineNow` by
  // `lead`, and going on from the last instant heard after that.
  machine::Time at(double wall, double framesHeard, machine::Time machineNow, machine::Time lead);
  // After a pause without sound: the wall clock is anchored anew.
  void reanchor() { anchored_ = false; }

  bool hasSound() const { return !chunks_.empty(); }
  // Frames handed over so far.
  std::uint64_t framesQueued() const { return framesTotal_; }

 private:
  struct Chunk {
    std::uint64_t firstFrame, endFrame;
    machine::Time start, end;
  };
  machine::Time fromFrames(double frames) const;

  std::deque<Chunk> chunks_;
  std::uint64_t framesTotal_ = 0;
  double heardFrames_ = 0;
  bool lastFromSound_ = false;
  bool anchored_ = false;
  machine::Time last_ = 0;
  bool haveLast_ = false;
  double wallAnchor_ = 0;
  machine::Time virtualAnchor_ = 0;
};

// Spacing of the display's refreshes as they really came: the pacing jitter.
struct JitterMeter {
  void tick(double wall, double period);
  double meanAbs() const { return count_ ? sumAbs_ / count_ : 0.0; }
  double largest() const { return largest_; }
  std::uint64_t intervals() const { return count_; }
  void restart() { havePrev_ = false; }

 private:
  bool havePrev_ = false;
  double prev_ = 0;
  double sumAbs_ = 0, largest_ = 0;
  std::uint64_t count_ = 0;
};

}  // namespace host
