// The virtual PC's own costs on the host: a retrace wait (the busy-wait
// fast-forward), a 64,000-byte frame copy in each way the show writes
// display memory (in mode 13h one that nothing reads before the next
// waits, as in a run that shows no picture), and a plain port write.
#include <benchmark/benchmark.h>

#include <vector>

#include "machine/machine.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "show/frame/frameClock.h"
#include "show/frame/programImage.h"

namespace {

struct Pc {
  machine::Machine machine{machine::MachineConfig{}};
  platform::Platform platform{machine, platform::PlatformConfig{}};
  platform::PlatformScope scope{platform};
  Pc() { show::loadProgramImage(); }
};

// The show's wait: out of any retrace in progress, then into the next one,
// with the timer ticking at its BIOS rate meanwhile.
void BM_RetraceWait(benchmark::State& state) {
  Pc pc;
  platform::setVideoMode(0x13);
  for (auto _ : state) show::waitRetrace();
  state.counters["virtual_s_per_s"] =
      benchmark::Counter(machine::secondsFromPicos(pc.machine.now()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RetraceWait);

// mode: 0x13 chain-4, 0x0D one plane of 8,000 bytes, 0x113 unchained to all four planes.
void BM_FrameCopy(benchmark::State& state, int mode) {
  Pc pc;
  platform::setVideoMode(static_cast<std::uint8_t>(mode & 0xFF));
  if (mode == 0x0D) platform::outWord(0x3C4, 0x0802);
  if (mode == 0x113) platform::outWord(0x3C4, 0x0604), platform::outWord(0x3C4, 0x0F02);
  std::vector<std::uint8_t> frame(64000);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 13);
  std::size_t bytes = mode == 0x0D ? 8000 : 64000;
  for (auto _ : state) platform::copyToDisplay(0, frame.data(), static_cast<std::uint32_t>(bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK_CAPTURE(BM_FrameCopy, mode_13h, 0x13)->Unit(benchmark::kMicrosecond);

// The chain-4 copy into the planes (a read after each copy, so that it
// does not wait), held to each vector width (the CPU's widest at most).
void BM_FrameCopyWidth(benchmark::State& state) {
  const int before = machine::Vga::limitVectorWidth(static_cast<int>(state.range(0)));
  Pc pc;
  platform::setVideoMode(0x13);
  std::vector<std::uint8_t> frame(64000);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 13);
  for (auto _ : state) {
    platform::copyToDisplay(0, frame.data(), static_cast<std::uint32_t>(frame.size()));
    benchmark::DoNotOptimize(pc.machine.vga().planeByte(0, 0));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
  machine::Vga::limitVectorWidth(before);
}
BENCHMARK(BM_FrameCopyWidth)->ArgName("bits")->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FrameCopy, unchained_all_planes, 0x113)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FrameCopy, mode_0Dh_one_plane_8000, 0x0D)->Unit(benchmark::kMicrosecond);

void BM_PortWrite(benchmark::State& state) {
  Pc pc;
  for (auto _ : state) platform::outByte(0x3C8, 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortWrite);

}  // namespace
