// Effect D's frame on the host: the texture walk with the walk carried on
// below the frame, the cube, and the band copy through the virtual VGA.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "assets/pictures.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "show/effects/rotozoom/rotozoom.h"
#include "show/frame/programImage.h"
#include "show/frame/sineTable.h"

using namespace show;

namespace {

struct EffectDFrame {
  machine::Machine machine{machine::MachineConfig{}};
  platform::Platform platform{machine, platform::PlatformConfig{}};
  platform::PlatformScope scope{platform};
  std::unique_ptr<TextureImage> texture = std::make_unique<TextureImage>();
  std::unique_ptr<BackgroundCopy> copy = std::make_unique<BackgroundCopy>();
  std::vector<std::unique_ptr<FrameBuffer>> ring;

  EffectDFrame() {
    loadProgramImage();
    buildSineTable();
    buildCosTable256();
    buildGlassTables();
    std::memcpy(texture->texels, assets::texturePixels(), kTextureBytes);
    textureImage = texture.get();
    backgroundCopy = copy.get();
    for (int i = 0; i < kRingFrames; ++i) {
      ring.push_back(std::make_unique<FrameBuffer>());
      frameRing.buffers[i] = ring.back().get();
    }
    enterTallPixelMode();
  }
  void render(FrameBuffer* target) { renderEffectDFrame(target); }
};

void BM_RenderFrame(benchmark::State& state) {
  EffectDFrame d;
  for (auto _ : state) {
    d.render(frameRing.buffers[0]);
    benchmark::DoNotOptimize(frameRing.buffers[0]->pixels[0]);
  }
}
BENCHMARK(BM_RenderFrame);

void BM_WholeFrameWithBands(benchmark::State& state) {
  EffectDFrame d;
  for (auto _ : state) {
    frameRing.index = static_cast<std::uint16_t>((frameRing.index + 1) % kRingFrames);
    d.render(frameRing.buffers[(frameRing.index + kRingFrames - 1) % kRingFrames]);
    showFrameBands(frameRing, frameRing.index, pageOffset);
    flipPage();
  }
}
BENCHMARK(BM_WholeFrameWithBands);

// The 40 bands alone: 240 half rows picked out and copied to two planes.
void BM_ShowFrameBands(benchmark::State& state) {
  EffectDFrame d;
  for (auto _ : state) {
    frameRing.index = static_cast<std::uint16_t>((frameRing.index + 1) % kRingFrames);
    showFrameBands(frameRing, frameRing.index, pageOffset);
    flipPage();
  }
}
BENCHMARK(BM_ShowFrameBands);

}  // namespace

namespace {

// The walk alone, at every angle and zoom of the tables in turn.
void BM_TextureWalk(benchmark::State& state) {
  EffectDFrame d;
  for (auto _ : state) {
    advanceRotozoom();
    walkTexture(frameRing.buffers[0]);
    benchmark::DoNotOptimize(frameRing.buffers[0]->pixels[0]);
  }
  state.SetItemsProcessed(state.iterations() * kFrameBufferBytes);
}
BENCHMARK(BM_TextureWalk);

}  // namespace
