#pragma once
// Effect B's working state: the ring of the last 50 silhouettes and the
// timeline that turns the torus and changes its face mask.
#include <cstdint>

#include "show/effects/silhouette/silhouette.h"

namespace show {

inline constexpr int kRingBuffers = 50;
inline constexpr int kBands = 49;  // four rows each; rows 196-199 are never shown
inline constexpr int kBandBytes = 4 * kBitmapRowBytes;
inline constexpr std::int32_t kTorusDepth = 365;
inline constexpr std::uint32_t kPeriodTicks = 140;

struct SilhouetteRing {
  SilhouetteBitmap* buffers[kRingBuffers];
  std::uint16_t index;
  SilhouetteBitmap* target;  // the buffer the next silhouette is drawn into
};

struct TorusTimeline {
  MeshAngles angles;
  std::uint16_t stepA, stepB, stepC;
  FaceMask mask;
};

// Allocates and clears the 50 buffers; the first is the drawing target.
// No memory: straight back to DOS.
void allocateRing(SilhouetteRing& ring);
// Plane 3, band k from ring buffer (ringIndex + k) mod 50.
void showDelayedBands(const SilhouetteRing& ring, std::uint16_t ringIndex);
void startTimeline(TorusTimeline& timeline);
// One frame after the retrace wait: bands, torus, angles, mask. False once
// the sixth period is over.
bool drawTorusFrame(SilhouetteRing& ring, TorusTimeline& timeline);

}  // namespace show
