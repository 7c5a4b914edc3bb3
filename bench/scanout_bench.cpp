// The scan-out of one picture in each video mode the show uses.
#include <benchmark/benchmark.h>

#include "host/core/picture_io.h"
#include "machine/machine.h"
#include "platform/platform.h"

namespace {

void tallPixelMode(machine::Machine& m) {
  m.out16(0x3C4, 0x0604);
  m.out16(0x3D4, 0x0014);
  m.out16(0x3D4, 0xE317);
  m.out16(0x3D4, 0x4309);
  m.out16(0x3D4, 0x0011);
  m.out16(0x3D4, 0x0B06), m.out16(0x3D4, 0x3E07), m.out16(0x3D4, 0xDF12), m.out16(0x3D4, 0xEA10),
      m.out16(0x3D4, 0x8C11);
  m.out8(0x3C2, 0xE3);
}

// A PC in `mode` (0x100: the tall unchained mode) with something other than
// zeros in every plane.
struct ModePc {
  machine::Machine m;
  platform::Platform p{m};
  platform::PlatformScope scope{p};
  explicit ModePc(int mode) {
    p.setVideoMode(static_cast<std::uint8_t>(mode == 0x100 ? 0x13 : mode));
    if (mode == 0x100) tallPixelMode(m);
    for (int plane = 0; plane < 4; ++plane)
      for (int i = 0; i < 65536; ++i)
        m.vga().plane(plane, static_cast<std::uint16_t>(i)) = static_cast<std::uint8_t>(i * 7 + plane);
  }
};

void scanOut(benchmark::State& state, int mode) {
  ModePc pc(mode);
  machine::Machine& m = pc.m;
  machine::Picture pic;
  for (auto _ : state) {
    m.vga().scanOut(pic);
    benchmark::DoNotOptimize(pic.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pic.pixels.size()));
}

// What --frame-hashes costs a refresh: the scan-out hashed line by line.
void scanOutHashed(benchmark::State& state, int mode) {
  ModePc pc(mode);
  machine::Machine& m = pc.m;
  for (auto _ : state) {
    host::PictureHasher hasher;
    m.vga().scanOut(hasher);
    benchmark::DoNotOptimize(hasher.finish());
  }
}

// The hash of a whole picture already scanned out.
void pictureHashOnly(benchmark::State& state) {
  machine::Picture pic{320, 400, std::vector<std::uint32_t>(320 * 400)};
  for (std::size_t i = 0; i < pic.pixels.size(); ++i) pic.pixels[i] = static_cast<std::uint32_t>(i * 2654435761u);
  for (auto _ : state) benchmark::DoNotOptimize(host::pictureHash(pic));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pic.pixels.size()));
}

}  // namespace

BENCHMARK_CAPTURE(scanOutHashed, text_mode_3, 3);
BENCHMARK_CAPTURE(scanOutHashed, mode_13h, 0x13);
BENCHMARK_CAPTURE(scanOutHashed, mode_0Dh, 0x0D);
BENCHMARK_CAPTURE(scanOutHashed, tall_unchained_480, 0x100);
BENCHMARK(pictureHashOnly);
BENCHMARK_CAPTURE(scanOut, text_mode_3, 3);
BENCHMARK_CAPTURE(scanOut, mode_13h, 0x13);
BENCHMARK_CAPTURE(scanOut, mode_0Dh, 0x0D);
BENCHMARK_CAPTURE(scanOut, tall_unchained_480, 0x100);
