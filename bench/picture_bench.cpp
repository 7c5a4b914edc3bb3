// Pictures leaving the machine on the host: a 4:3 PNG of show frames
// (scaled as --png-at writes them, then encoded), from the show itself.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/core/cli.h"
#include "host/core/picture_io.h"
#include "host/core/run.h"

namespace {

// The screen at a few moments, as scanned out: a text page, effects D, E
// and B.
const std::vector<machine::Picture>& screens() {
  static const std::vector<machine::Picture> pictures = [] {
    std::vector<machine::Picture> v;
    for (double at : {2.0, 40.0, 75.0, 100.0}) {
      host::RunOptions options;
      options.platform.environment = host::environmentFor(host::Options{});
      options.until = static_cast<machine::Time>(at * 1e12);
      host::ShowRun run(options);
      run.run();
      machine::Picture p;
      run.machine().vga().scanOut(p);
      v.push_back(p);
    }
    return v;
  }();
  return pictures;
}

// The same scaled to 4:3.
const std::vector<machine::Picture>& showPictures() {
  static const std::vector<machine::Picture> pictures = [] {
    std::vector<machine::Picture> v;
    for (const machine::Picture& p : screens()) v.push_back(host::toFourByThree(p));
    return v;
  }();
  return pictures;
}

void BM_EncodePng(benchmark::State& state) {
  const machine::Picture& p = showPictures()[static_cast<std::size_t>(state.range(0))];
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> png = host::encodePng(p);
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePng)->ArgName("picture")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// What --png-at does with a screen: scaled and encoded.
void BM_FourByThreePng(benchmark::State& state) {
  const machine::Picture& p = screens()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    std::vector<std::uint8_t> png = host::encodeFourByThreePng(p);
    benchmark::DoNotOptimize(png.data());
  }
}
BENCHMARK(BM_FourByThreePng)->ArgName("picture")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The scaling to 4:3 that comes before the encoding.
void BM_FourByThree(benchmark::State& state) {
  machine::Picture p;
  p.width = 320;
  p.height = 200;
  for (int i = 0; i < 320 * 200; ++i) p.pixels.push_back(static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF);
  for (auto _ : state) {
    machine::Picture out = host::toFourByThree(p);
    benchmark::DoNotOptimize(out.pixels.data());
  }
}
BENCHMARK(BM_FourByThree)->Unit(benchmark::kMicrosecond);

}  // namespace
