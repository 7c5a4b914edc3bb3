// The GF1's synthesis on the host: seconds of card output made per second
// of CPU, with 4 voices (the song) and all 14 of the active set running
// looped samples with a ramp going; heard, and with nothing taking the
// output (the voices only move on).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "machine/machine.h"

namespace {

void reg8(machine::Machine& m, std::uint8_t r, std::uint8_t v) {
  m.out8(0x343, r);
  m.out8(0x345, v);
}
void reg16(machine::Machine& m, std::uint8_t r, std::uint16_t v) {
  m.out8(0x343, r);
  m.out16(0x344, v);
}
void address(machine::Machine& m, std::uint8_t high, std::uint32_t a) {
  reg16(m, high, static_cast<std::uint16_t>(a >> 7));
  reg16(m, static_cast<std::uint8_t>(high + 1), static_cast<std::uint16_t>((a & 0x7F) << 9));
}

void synthesis(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  machine::Machine m;
  machine::Gf1& card = *m.gf1();
  card.setListened(state.range(1) != 0);
  reg8(m, 0x4C, 0x03);
  m.out8(0x240, 0x09);
  // A 4000-byte noise-like sample per voice.
  std::uint32_t seed = 1;
  for (std::uint32_t a = 0; a < 4000u * 14; ++a) {
    seed = seed * 1103515245u + 12345u;
    reg8(m, 0x44, static_cast<std::uint8_t>(a >> 16));
    reg16(m, 0x43, static_cast<std::uint16_t>(a));
    m.out8(0x347, static_cast<std::uint8_t>(seed >> 24));
  }
  for (int v = 0; v < voices; ++v) {
    std::uint32_t start = static_cast<std::uint32_t>(v) * 4000;
    m.out8(0x342, static_cast<std::uint8_t>(v));
    address(m, 0x0A, start);
    address(m, 0x02, start + 100);
    address(m, 0x04, start + 4000);
    reg16(m, 0x01, static_cast<std::uint16_t>(700 + 97 * v));  // fractional steps: interpolation works
    reg8(m, 0x0C, static_cast<std::uint8_t>(v & 15));
    reg16(m, 0x09, 0xE000);
    reg8(m, 0x06, 0x01);
    reg16(m, 0x07, 0x0E00);
    reg16(m, 0x08, 0xF800);
    reg8(m, 0x0D, 0x00);
    reg8(m, 0x00, 0x08);
  }
  std::vector<std::int16_t> out;
  const machine::Time slice = machine::picosFromMillis(20);  // one music tick
  std::uint64_t before = card.framesProduced();
  for (auto _ : state) {
    m.spend(slice);
    card.catchUp();
    out.clear();
    card.takeAudio(out);
    benchmark::DoNotOptimize(out.data());
  }
  double seconds = static_cast<double>(card.framesProduced() - before) / machine::Gf1::kOutputRate;
  state.counters["audio_s_per_cpu_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(synthesis)->ArgNames({"voices", "heard"})->ArgsProduct({{4, 14}, {1, 0}})->Unit(benchmark::kMicrosecond);
