// Effect E: the ring map fading in, swirling for about twelve seconds and
// fading out, in the mode 13h the sequence set, shown four lines a row.
#include "platform/services.h"
#include "show/display/vgaLayer.h"
#include "show/effects/effects.h"
#include "show/effects/ringMap/ringMap.h"
#include "show/frame/frameClock.h"
#include "show/frame/sequencer.h"

namespace show {

void runEffectE() {
  blackPalette();
  platform::fillDisplay(0, 0, 64000);

  layerA = static_cast<std::uint8_t*>(allocateOrExit(kLayerBytes));
  layerB = static_cast<std::uint8_t*>(allocateOrExit(kLayerBytes));
  lockTimerToRefresh();
  buildRingPalette();

  // The map is read as 16-bit entries, so it starts on the next multiple of
  // four past the block's start.
  auto* block = static_cast<std::uint8_t*>(allocateOrExit(kRingMapBlockBytes));
  block += 4 - (platform::linearAddress(block) & 3);
  ringMap = reinterpret_cast<std::uint16_t*>(block);
  buildRingMap();

  // Maximum scan line 0x43: every pixel row on four display lines, so the
  // screen shows the frame's first 100 rows.
  writeCrtc(0x09, 0x43);
  setPalette(0, 256, ringPalette);
  tickCount = 0;

  for (;;) {
    waitRetrace();
    int level = ringFadeLevel(tickCount);
    if (level == kRingDone) return;
    if (level != kRingHold) fadeRings(static_cast<std::uint32_t>(level));
    buildLayerA();
    buildLayerB();
    drawRings();
    phaseA += 47;
    phaseB1 += 24;
    phaseB2 += 44;
    scrollOffset -= 255;
    if (pollSkipKey() != kNoKey) return;
  }
}

}  // namespace show
