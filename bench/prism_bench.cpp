// Effect C's frame on the host, without the retrace wait: the prism drawn
// into the work frame, the frame's copy through the virtual VGA and the
// background put back.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "assets/pictures.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "show/effects/prism/prism.h"
#include "show/frame/frameClock.h"
#include "show/frame/programImage.h"
#include "show/frame/sineTable.h"
#include "showPc.h"

using namespace show;

namespace {

struct EffectCFrame : ShowPc {
  std::vector<std::uint8_t> work = std::vector<std::uint8_t>(kWorkFrameBytes, 0);
  const std::uint8_t* background = assets::titlePixels();
  EffectCFrame() {
    workFrame = work.data();
    faceTexture = assets::texturePixels();
    platform::setVideoMode(0x13);
    std::memcpy(workFrame, background, kFrameBytes);
  }
  // One tick a frame, never reaching the drop.
  void advance() {
    tickCount = 1;
    tickCount2 = 0;
    advancePrism();
  }
};

void BM_EffectCFrame(benchmark::State& state) {
  EffectCFrame c;
  for (auto _ : state) {
    drawPrism();
    platform::copyToDisplay(0, workFrame, kFrameBytes);
    std::memcpy(workFrame, c.background, kFrameBytes);
    c.advance();
  }
}
BENCHMARK(BM_EffectCFrame)->Unit(benchmark::kMicrosecond);

void BM_EffectCDrawOnly(benchmark::State& state) {
  EffectCFrame c;
  for (auto _ : state) {
    drawPrism();
    std::memcpy(workFrame, c.background, kFrameBytes);
    c.advance();
    benchmark::DoNotOptimize(workFrame[32000]);
  }
}
BENCHMARK(BM_EffectCDrawOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
