// Effect B: the logo blinks on, then the silhouette of a turning torus is
// laid over it through plane 3, which the logo leaves empty, so that the
// covered pixels take the second half of its palette. Each band of four
// rows shows the silhouette of a different frame, one frame old at the
// bottom and 49 at the top, and every 140 ticks the spin speeds up and the
// face mask moves on to a different set of triangles.
#include <cstring>

#include "assets/pictures.h"
#include "platform/services.h"
#include "show/display/vgaLayer.h"
#include "show/effects/effects.h"
#include "show/effects/silhouette/delayedTorus.h"
#include "show/effects/silhouette/meshes.h"
#include "show/frame/frameClock.h"
#include "show/frame/sequencer.h"

namespace show {

namespace {
SilhouetteRing silhouetteRing;
TorusTimeline torusTimeline;
ScreenPoint torusPoints[kTorusVertices];

// The logo shows in 17-refresh flashes with 37-refresh gaps: even steps
// wait 17 and hide it, odd steps wait 37 and show it, and the last one
// leaves it on.
void blinkLogo() {
  for (int step = 0; step < 10; ++step) {
    bool show = step & 1;
    for (int n = show ? 37 : 17; n > 0; --n) waitRetrace();
    setPalette(0, 16, show ? assets::logoPalette() : assets::blankPalette16());
  }
}
}  // namespace

void allocateRing(SilhouetteRing& ring) {
  for (SilhouetteBitmap*& buffer : ring.buffers) {
    buffer = static_cast<SilhouetteBitmap*>(allocateOrLeave(sizeof(SilhouetteBitmap)));
    clearBitmap(*buffer);
  }
  ring.index = 0;
  ring.target = ring.buffers[0];
}

void showDelayedBands(const SilhouetteRing& ring, std::uint16_t ringIndex) {
  selectPlanes(0x08);
  for (int k = 0; k < kBands; ++k) {
    const SilhouetteBitmap* source = ring.buffers[(ringIndex + k) % kRingBuffers];
    platform::copyToDisplay(static_cast<std::uint32_t>(k * kBandBytes), source->bytes + k * kBandBytes, kBandBytes);
  }
}

void startTimeline(TorusTimeline& timeline) {
  timeline.angles = {0, 0, 0};
  timeline.stepA = 16;
  timeline.stepB = 24;
  timeline.stepC = 8;
  timeline.mask = 1;
}

bool drawTorusFrame(SilhouetteRing& ring, TorusTimeline& timeline) {
  ring.index = static_cast<std::uint16_t>((ring.index + 1) % kRingBuffers);
  // Straight after the retrace wait, while the beam is in the blank.
  showDelayedBands(ring, ring.index);

  projectMesh(torusVertices, kTorusVertices, timeline.angles, kTorusDepth, torusPoints);
  drawMeshEdges(torusFaces, kTorusFaces, torusPoints, *ring.target, timeline.mask);
  xorFill(*ring.target);
  timeline.angles.a = static_cast<std::uint16_t>(timeline.angles.a + timeline.stepA);
  timeline.angles.b = static_cast<std::uint16_t>(timeline.angles.b + timeline.stepB);
  timeline.angles.c = static_cast<std::uint16_t>(timeline.angles.c + timeline.stepC);

  // The buffer shown longest ago is the next to be drawn into.
  ring.target = ring.buffers[ring.index];
  clearBitmap(*ring.target);

  if (tickCount >= kPeriodTicks) {
    timeline.mask <<= 1;
    tickCount = 0;
    timeline.stepA = static_cast<std::uint16_t>(timeline.stepA + 6);
    timeline.stepB = static_cast<std::uint16_t>(timeline.stepB + 6);
    timeline.stepC = static_cast<std::uint16_t>(timeline.stepC - 9);
  }
  return (timeline.mask & 64) == 0;
}

void runEffectB() {
  decodeFaceDeltas(torusFaces, kTorusFaces);
  buildReciprocalTable();
  enterPlanarMode();
  lockTimerToRefresh();
  allocateRing(silhouetteRing);

  tickCount = 0;
  setPalette(0, 16, assets::blankPalette16());
  loadPlanarPicture(assets::logoPixels());
  blinkLogo();  // no key is polled until it is over

  tickCount = 0;
  silhouetteRing.index = 0;
  startTimeline(torusTimeline);
  for (;;) {
    waitRetrace();
    if (!drawTorusFrame(silhouetteRing, torusTimeline)) return;
    if (pollSkipKey() != kNoKey) return;
  }
}

}  // namespace show
