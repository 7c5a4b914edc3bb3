// Effect D's entry: the rotozoom with the glass cube, every screen band a
// different number of frames old. Its length is counted in ticks of the
// mode 13h display it starts from, 70 a second, although its own display
// refreshes about 60 times a second.
#include <cstring>

#include "assets/pictures.h"
#include "platform/services.h"
#include "show/effects/effects.h"
#include "show/effects/rotozoom/rotozoom.h"
#include "show/frame/frameClock.h"
#include "show/frame/sequencer.h"

namespace show {

namespace {
constexpr std::uint32_t kEffectTicks = 1360;
}  // namespace

void renderEffectDFrame(FrameBuffer* target) {
  advanceRotozoom();
  walkTexture(target);
  // The far faces look further down and right than the frame reaches:
  // the walk goes on below it, so what they see there is more texture.
  startBackgroundCopy(target);
  transformCube(cubeAngles);
  drawGlassCube(target);
  cubeAngles.a = static_cast<std::uint16_t>(cubeAngles.a + 12);
  cubeAngles.b = static_cast<std::uint16_t>(cubeAngles.b + 12);
  cubeAngles.c = static_cast<std::uint16_t>(cubeAngles.c + 9);
}

void runEffectD() {
  // Measured while effect C's mode 13h is still on the screen.
  lockTimerToRefresh();

  auto* texture = static_cast<TextureImage*>(allocateOrLeave(sizeof(TextureImage)));
  std::memcpy(texture->texels, assets::texturePixels(), kTextureBytes);
  textureImage = static_cast<const TextureImage*>(platform::segmentWithBase(texture));
  buildCosTable256();
  buildGlassTables();

  for (FrameBuffer*& buffer : frameRing.buffers) {
    buffer = static_cast<FrameBuffer*>(allocateOrLeave(sizeof(FrameBuffer)));
    std::memset(buffer->pixels, 0, kFrameBufferBytes);
  }
  backgroundCopy = static_cast<BackgroundCopy*>(allocateOrLeave(sizeof(BackgroundCopy)));

  frameRing.index = 0;
  FrameBuffer* target = frameRing.buffers[0];

  waitRetrace();
  enterTallPixelMode();
  setEffectDPalette();
  tickCount = 0;

  for (;;) {
    waitRetrace();
    frameRing.index = static_cast<std::uint16_t>((frameRing.index + 1) % kRingFrames);
    renderEffectDFrame(target);
    showFrameBands(frameRing, frameRing.index, pageOffset);
    target = frameRing.buffers[frameRing.index];
    flipPage();
    if (tickCount > kEffectTicks) break;
    if (pollSkipKey() != kNoKey) break;
  }
}

}  // namespace show
