// The frame work of effects B, E and F and of the text page writer on the
// host, without the retrace wait: what one refresh of each costs, with and
// without the writes through the virtual VGA where the two can be told apart.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "assets/pictures.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "show/display/textPage.h"
#include "show/effects/ringMap/ringMap.h"
#include "show/effects/silhouette/delayedTorus.h"
#include "show/effects/silhouette/meshes.h"
#include "show/effects/silhouette/silhouette.h"
#include "show/effects/silhouette/spinningFlats.h"
#include "show/frame/frameClock.h"
#include "show/frame/programImage.h"
#include "show/frame/sineTable.h"
#include "showPc.h"

using namespace show;

namespace {

// ---- effect B: the torus into the ring, 49 delayed bands to plane 3 ----------

struct EffectBFrame : ShowPc {
  SilhouetteRing ring{};
  TorusTimeline timeline{};
  std::vector<ScreenPoint> points = std::vector<ScreenPoint>(kTorusVertices);
  EffectBFrame() {
    decodeFaceDeltas(torusFaces, kTorusFaces);
    buildReciprocalTable();
    enterPlanarMode();
    allocateRing(ring);
    startTimeline(timeline);
    // Every other face: the heaviest of the six periods (768 edges, none
    // shared by two drawn faces). All faces would cancel to nothing.
    timeline.mask = 1;
  }
};

void BM_EffectBFrame(benchmark::State& state) {
  EffectBFrame b;
  for (auto _ : state) {
    tickCount = 0;
    drawTorusFrame(b.ring, b.timeline);
    b.timeline.mask = 1;
  }
}
BENCHMARK(BM_EffectBFrame)->Unit(benchmark::kMicrosecond);

void BM_EffectBSilhouetteOnly(benchmark::State& state) {
  EffectBFrame b;
  SilhouetteBitmap& bitmap = *b.ring.buffers[0];
  for (auto _ : state) {
    clearBitmap(bitmap);
    projectMesh(torusVertices, kTorusVertices, b.timeline.angles, kTorusDepth, b.points.data());
    drawMeshEdges(torusFaces, kTorusFaces, b.points.data(), bitmap, 1);
    xorFill(bitmap);
    b.timeline.angles.a = static_cast<std::uint16_t>(b.timeline.angles.a + 16);
    b.timeline.angles.b = static_cast<std::uint16_t>(b.timeline.angles.b + 24);
    b.timeline.angles.c = static_cast<std::uint16_t>(b.timeline.angles.c + 8);
    benchmark::DoNotOptimize(bitmap.bytes[4000]);
  }
}
BENCHMARK(BM_EffectBSilhouetteOnly)->Unit(benchmark::kMicrosecond);

// The torus's 256 vertices projected, at a new angle each time.
void BM_ProjectTorus(benchmark::State& state) {
  EffectBFrame b;
  for (auto _ : state) {
    projectMesh(torusVertices, kTorusVertices, b.timeline.angles, kTorusDepth, b.points.data());
    b.timeline.angles.a = static_cast<std::uint16_t>(b.timeline.angles.a + 16);
    benchmark::DoNotOptimize(b.points[100]);
  }
  state.SetItemsProcessed(state.iterations() * kTorusVertices);
}
BENCHMARK(BM_ProjectTorus);

// ---- effect E: two layers rebuilt and the map looked up into display rows ----

struct EffectEFrame : ShowPc {
  std::vector<std::uint8_t> a = std::vector<std::uint8_t>(kLayerBytes);
  std::vector<std::uint8_t> b = std::vector<std::uint8_t>(kLayerBytes);
  std::vector<std::uint16_t> map = std::vector<std::uint16_t>(kRingMapWidth * kRingMapHeight);
  EffectEFrame() {
    platform::setVideoMode(0x13);
    layerA = a.data();
    layerB = b.data();
    ringMap = map.data();
    buildRingPalette();
    buildRingMap();
  }
  void advance() {
    phaseA += 47;
    phaseB1 += 24;
    phaseB2 += 44;
    scrollOffset -= 255;
  }
};

void BM_EffectEFrame(benchmark::State& state) {
  EffectEFrame e;
  for (auto _ : state) {
    buildLayerA();
    buildLayerB();
    drawRings();
    e.advance();
  }
}
BENCHMARK(BM_EffectEFrame)->Unit(benchmark::kMicrosecond);

void BM_EffectELayersOnly(benchmark::State& state) {
  EffectEFrame e;
  for (auto _ : state) {
    buildLayerA();
    buildLayerB();
    e.advance();
    benchmark::DoNotOptimize(layerB[40000]);
  }
}
BENCHMARK(BM_EffectELayersOnly)->Unit(benchmark::kMicrosecond);

// ---- effect F: last frame's bitmap to plane 0, both flat meshes drawn ----------

struct EffectFFrame : ShowPc {
  SilhouetteBitmap bitmap{};
  FlatSpin spin{};
  EffectFFrame() {
    decodeFaceDeltas(letteringFaces, kLetteringFaces);
    decodeFaceDeltas(spikyRingFaces, kSpikyRingFaces);
    buildReciprocalTable();
    enterPlanarMode();
    spin.bitmap = &bitmap;
    startSpin(spin);
  }
};

void BM_EffectFFrame(benchmark::State& state) {
  EffectFFrame f;
  for (auto _ : state) {
    tickCount = 1;
    drawFlatsFrame(f.spin);
  }
}
BENCHMARK(BM_EffectFFrame)->Unit(benchmark::kMicrosecond);

// ---- the text page writer: one glyph typed through the virtual VGA -------------

void BM_TypeGlyph(benchmark::State& state) {
  ShowPc pc;
  platform::setVideoMode(0x13);
  std::uint32_t cell = 0;
  for (auto _ : state) {
    drawGlyph('w', cell);
    cell = (cell + kCellWidth) % (kRowBytes * 18);
  }
}
BENCHMARK(BM_TypeGlyph);

}  // namespace
