// One pass of effect A's frame loop on the host: the blend into the
// composite, the copy through the virtual VGA, the clear and the rendering
// of the slab, turned a little every pass as the spin turns it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "machine/machine.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "show/effects/blurObject/blurObject.h"
#include "show/frame/programImage.h"
#include "show/frame/sineTable.h"

using namespace show::blurObject;

namespace {

struct EffectAPass {
  machine::Machine machine{machine::MachineConfig{}};
  platform::Platform platform{machine, platform::PlatformConfig{}};
  platform::PlatformScope scope{platform};
  std::vector<std::uint8_t> table = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> composite = std::vector<std::uint8_t>(kFrameBytes, 0);
  std::vector<std::uint8_t> render = std::vector<std::uint8_t>(kRenderAllocation, 0);

  EffectAPass() {
    show::loadProgramImage();
    show::buildSineTable();
    fillBlendTable(table.data());
    blendTable = table.data();
    compositeBuffer = composite.data();
    renderBuffer = render.data();
    resetScript();
    trianglePoolOffset = 0;
    for (SceneObject* object : sceneObjects) prepareObject(*object);
    buildProjectionReciprocals();
    platform::setVideoMode(0x13);
    // Near and large, as in the spin before the shake.
    slabObject.position[2] = 450;
  }
  void turn() {
    slabObject.angles[0] = static_cast<std::uint16_t>(slabObject.angles[0] - 2);
    slabObject.angles[1] = static_cast<std::uint16_t>(slabObject.angles[1] + 14);
  }
  void pass() {
    blendFrame();
    platform::copyToDisplay(0, compositeBuffer, kFrameBytes);
    std::memset(renderBuffer, 0, kFrameBytes);
    renderScene();
    turn();
  }
};

void BM_EffectAPass(benchmark::State& state) {
  EffectAPass a;
  for (auto _ : state) {
    a.pass();
    benchmark::DoNotOptimize(compositeBuffer[32000]);
  }
  state.counters["triangles"] = visibleCount;
}
BENCHMARK(BM_EffectAPass)->Unit(benchmark::kMicrosecond);

// The same without the copy, which is the virtual VGA's work, not the show's.
void BM_EffectARenderOnly(benchmark::State& state) {
  EffectAPass a;
  for (auto _ : state) {
    blendFrame();
    std::memset(renderBuffer, 0, kFrameBytes);
    renderScene();
    a.turn();
    benchmark::DoNotOptimize(compositeBuffer[32000]);
  }
}
BENCHMARK(BM_EffectARenderOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The blend alone: one 64,000-pixel composite moved towards a rendering.
void BM_EffectABlend(benchmark::State& state) {
  EffectAPass a;
  a.pass();
  for (auto _ : state) {
    blendFrame();
    benchmark::DoNotOptimize(compositeBuffer[32000]);
  }
  state.SetItemsProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_EffectABlend)->Unit(benchmark::kMicrosecond);

}  // namespace
