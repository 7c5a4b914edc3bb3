// Effect C's entry: the prism rolls over the title picture for 875 ticks,
// falls out of the bottom of the screen, and the news page is typed.
// Nothing here polls the keyboard: the effect always runs to its end, and a
// key pressed meanwhile waits in the queue for the page.
#include <cstring>

#include "assets/pictures.h"
#include "platform/services.h"
#include "show/display/textPage.h"
#include "show/display/vgaLayer.h"
#include "show/effects/effects.h"
#include "show/effects/prism/prism.h"
#include "show/frame/frameClock.h"
#include "show/frame/sequencer.h"

namespace show {

namespace {
// Fifteen brightness levels of the texture's 16 colours: entry 16L + i is
// colour i at level L, from 80/256 up to 920/256 of the stored colour.
void loadShadedPalette(const std::uint8_t* textureColours) {
  platform::outByte(platform::kDacWriteIndex, 0);
  for (int level = 0; level < 15; ++level) {
    int factor = 80 + 60 * level;
    for (int i = 0; i < 16 * 3; ++i) {
      int v = (textureColours[i] * factor) >> 8;
      platform::outByte(platform::kDacData, static_cast<std::uint8_t>(v > 63 ? 63 : v));
    }
  }
}
}  // namespace

void runEffectC() {
  workFrame = static_cast<std::uint8_t*>(allocateOrExit(kWorkFrameBytes));
  std::memset(workFrame, 0, kWorkFrameBytes);
  faceTexture = assets::texturePixels();
  const std::uint8_t* background = assets::titlePixels();

  waitRetrace();
  blackPalette();
  platform::setVideoMode(0x13);
  loadShadedPalette(assets::texturePalette());
  lockTimerToRefresh();
  tickCount = 0;
  tickCount2 = 0;
  advancePrism();

  // The title picture holds only colours 0 and 1, so behind the prism it
  // shows in the darkest level of the texture's first two colours.
  for (;;) {
    waitRetrace();
    drawPrism();
    platform::copyToDisplay(0, workFrame, kFrameBytes);
    std::memcpy(workFrame, background, kFrameBytes);
    advancePrism();
    if (prismDone) break;
  }

  platform::announceStep("news-page");
  typingDelay = 2;
  typePage(newsPage());
}

}  // namespace show
