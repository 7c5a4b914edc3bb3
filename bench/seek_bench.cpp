// Seeking: the wall time from a seek asked for at the end of the show to
// the landing, back to the start and back to the middle (a fresh run from
// power-on, replayed unpresented), and forward by five seconds (the run
// going on unpresented). What a user waits for after the key.
#include <benchmark/benchmark.h>

#include <chrono>

#include "host/core/seek.h"

namespace {

using machine::Time;
constexpr Time kSecond = machine::kPicosPerSecond;

// Plays the show to `from`, asks for a seek to `to` there, and stops at the
// landing; returns the seconds from the asking to the landing.
double seekOnce(Time from, Time to) {
  host::Player player{host::RunOptions{}};
  host::RunHooks front;
  // A front end takes the sound, as the window and the browser do: the
  // card's output is handed over (and dropped) during the replay too.
  front.onSound = [](host::ShowRun&, const std::vector<std::int16_t>&) {};
  bool asked = false;
  std::chrono::steady_clock::time_point start, landed;
  front.onRefresh = [&](host::ShowRun& run) {
    if (asked) throw host::StopRun{};  // the landing refresh
    if (run.machine().now() < from) return;
    asked = true;
    start = std::chrono::steady_clock::now();
    player.seek(to);
  };
  player.onLanded = [&](host::ShowRun&) { landed = std::chrono::steady_clock::now(); };
  player.listen(front);
  player.play(from);  // the stretch up to the asking is not measured
  return std::chrono::duration<double>(landed - start).count();
}

// Each iteration plays up to the asking first, unmeasured: a fixed count
// keeps the whole case to a few seconds.
void seek(benchmark::State& state, Time from, Time to) {
  for (auto _ : state) state.SetIterationTime(seekOnce(from, to));
}

BENCHMARK_CAPTURE(seek, endToStart, 142 * kSecond, 0)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(seek, endToMiddle, 142 * kSecond, 71 * kSecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(seek, endToNearEnd, 142 * kSecond, 137 * kSecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(seek, middleForward5s, 71 * kSecond, 76 * kSecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
