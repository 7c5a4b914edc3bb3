// Effect F: the lettering and the spiky ring spin in the plane of the
// screen over the flag, their silhouettes combined by parity in one bitmap
// and shown through plane 0, which the flag leaves empty: a covered pixel
// of colour 2k shows entry 2k + 1. The spin follows the ticks, not the
// frames; after 1,120 ticks the palette fades out over 63 more.
#include "assets/pictures.h"
#include "platform/services.h"
#include "show/display/vgaLayer.h"
#include "show/effects/effects.h"
#include "show/effects/silhouette/meshes.h"
#include "show/effects/silhouette/spinningFlats.h"
#include "show/frame/frameClock.h"
#include "show/frame/sequencer.h"

namespace show {

namespace {
FlatSpin flatSpin;
// Room for the larger of the two meshes.
ScreenPoint flatPoints[kLetteringVertices > kSpikyRingVertices ? kLetteringVertices : kSpikyRingVertices];
}  // namespace

void startSpin(FlatSpin& spin) {
  spin.lettering = {2048, 0, 0};
  spin.ring = {0, 0, 0};
}

void fadeFlagPalette(std::uint32_t ticksIntoFade) {
  std::uint32_t t = ticksIntoFade > kFadeTicks ? kFadeTicks : ticksIntoFade;
  std::uint32_t level = 4 * (kFadeTicks - t);
  const std::uint8_t* flag = assets::flagPalette();
  std::uint8_t faded[48];
  for (int i = 0; i < 48; ++i) faded[i] = static_cast<std::uint8_t>((flag[i] * level) >> 8);
  setPalette(0, 16, faded);
}

void drawFlatsFrame(FlatSpin& spin) {
  selectPlanes(0x01);
  platform::copyToDisplay(0, spin.bitmap->bytes, kBitmapBytes);
  clearBitmap(*spin.bitmap);

  projectMesh(letteringVertices, kLetteringVertices, spin.lettering, kFlatDepth, flatPoints);
  drawMeshEdges(letteringFaces, kLetteringFaces, flatPoints, *spin.bitmap, kAllFaces);
  projectMesh(spikyRingVertices, kSpikyRingVertices, spin.ring, kFlatDepth, flatPoints);
  drawMeshEdges(spikyRingFaces, kSpikyRingFaces, flatPoints, *spin.bitmap, kAllFaces);
  xorFill(*spin.bitmap);

  for (std::uint32_t n = exchangeTickCount(); n > 0; --n) {
    spin.lettering.c = static_cast<std::uint16_t>(spin.lettering.c - 5);
    spin.ring.c = static_cast<std::uint16_t>(spin.ring.c + 12);
  }
}

void runEffectF() {
  decodeFaceDeltas(letteringFaces, kLetteringFaces);
  decodeFaceDeltas(spikyRingFaces, kSpikyRingFaces);
  enterPlanarMode();
  lockTimerToRefresh();
  setPalette(0, 16, assets::flagPalette());
  loadPlanarPicture(assets::flagPixels());
  flatSpin.bitmap = static_cast<SilhouetteBitmap*>(allocateOrLeave(sizeof(SilhouetteBitmap)));
  clearBitmap(*flatSpin.bitmap);
  startSpin(flatSpin);
  tickCount = 0;
  tickCount2 = 0;

  for (;;) {
    waitRetrace();
    if (tickCount2 >= kFadeStart) {
      fadeFlagPalette(tickCount2 - kFadeStart);
      if (tickCount2 >= kFadeStart + kFadeTicks) break;
    }
    drawFlatsFrame(flatSpin);
    if (pollSkipKey() != kNoKey) break;
  }
  // Black before the closing page comes up.
  waitRetrace();
  blackPalette();
}

}  // namespace show
