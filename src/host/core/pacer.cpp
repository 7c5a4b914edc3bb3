#include "host/core/pacer.h"

#include <cmath>

namespace host {

namespace {
constexpr double kFrameRate = 44100.0;
constexpr double kPicosPerFrame = 1e12 / kFrameRate;
// The wall clock is taken anew when it is this far from where the machine
// can be (the host was starved, or stopped in a debugger).
constexpr machine::Time kReanchorBeyond = machine::picosFromMillis(250);
}  // namespace

void SpeakerClock::queued(machine::Time end, std::uint64_t frames) {
  if (frames == 0) return;
  Chunk c;
  c.firstFrame = framesTotal_;
  c.endFrame = framesTotal_ + frames;
  // A chunk runs from where the one before ended; the first, and one after
  // a gap in the sound, from its length back at the card's usual rate.
  machine::Time fromRate = end - static_cast<machine::Time>(static_cast<double>(frames) * kPicosPerFrame);
  bool follows =
      !chunks_.empty() && chunks_.back().end >= fromRate - machine::picosFromMillis(2) && chunks_.back().end < end;
  c.start = follows ? chunks_.back().end : fromRate;
  c.end = end;
  chunks_.push_back(c);
  framesTotal_ = c.endFrame;
  // What has been heard long ago is needed no more.
  while (chunks_.size() > 2 && static_cast<double>(chunks_[1].endFrame) < heardFrames_ - kFrameRate)
    chunks_.pop_front();
}

machine::Time SpeakerClock::fromFrames(double f) const {
  const Chunk& first = chunks_.front();
  if (f < static_cast<double>(first.firstFrame))
    return first.start - static_cast<machine::Time>((static_cast<double>(first.firstFrame) - f) * kPicosPerFrame);
  const Chunk& last = chunks_.back();
  if (f >= static_cast<double>(last.endFrame)) return last.end;  // ran dry: the sound stands still
  // Chunks are few (about a second of them); the newest are the likeliest.
  for (auto it = chunks_.rbegin(); it != chunks_.rend(); ++it) {
    if (f >= static_cast<double>(it->firstFrame)) {
      double share = (f - static_cast<double>(it->firstFrame)) / static_cast<double>(it->endFrame - it->firstFrame);
      return it->start + static_cast<machine::Time>(share * static_cast<double>(it->end - it->start));
    }
  }
  return first.start;
}

machine::Time SpeakerClock::at(double wall, double framesHeard, machine::Time machineNow, machine::Time lead) {
  if (!chunks_.empty() && std::isfinite(framesHeard)) {
    heardFrames_ = framesHeard;
    last_ = fromFrames(framesHeard);
    haveLast_ = true;
    lastFromSound_ = true;
    return last_;
  }
  if (!anchored_ || lastFromSound_) {
    anchored_ = true;
    if (haveLast_) {
      // Going on from where the sound was.
      wallAnchor_ = wall;
      virtualAnchor_ = last_;
    } else {
      wallAnchor_ = wall + machine::secondsFromPicos(lead);
      virtualAnchor_ = machineNow;
    }
  }
  lastFromSound_ = false;
  machine::Time t = virtualAnchor_ + static_cast<machine::Time>(std::llround((wall - wallAnchor_) * 1e12));
  if (t > machineNow + kReanchorBeyond || t < machineNow - lead - kReanchorBeyond) {
    wallAnchor_ = wall;
    virtualAnchor_ = machineNow - lead;
    t = virtualAnchor_;
  }
  last_ = t;
  haveLast_ = true;
  return t;
}

void JitterMeter::tick(double wall, double period) {
  if (havePrev_) {
    double off = std::fabs((wall - prev_) - period);
    sumAbs_ += off;
    if (off > largest_) largest_ = off;
    ++count_;
  }
  prev_ = wall;
  havePrev_ = true;
}

}  // namespace host
