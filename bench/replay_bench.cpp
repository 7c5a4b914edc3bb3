// The replay engine on the host: one card tick of the show's song, first
// the sequencer step alone (rows and effect ticks, no card access), then
// the whole tick with its voice update going through the virtual card.
#include <benchmark/benchmark.h>

#include "machine/machine.h"
#include "platform/platform.h"
#include "show/frame/programImage.h"
#include "show/music/card.h"
#include "show/music/replay.h"

namespace {

// A PC with the card the machine has, the song loaded and started. The
// card's own interrupt is masked: the benchmark drives the ticks itself.
struct SongPc {
  SongPc() : platform(machine), scope(platform) {
    show::loadProgramImage();
    show::gusBase = machine.config().soundBase;
    show::gusIrq = static_cast<std::uint16_t>(machine.config().soundIrq);
    show::cardPresent = 1;
    show::initPlayer();
    show::startSong();
    show::resetChannels();
    platform.maskLine(show::cardLine());
  }
  machine::Machine machine;
  platform::Platform platform;
  platform::PlatformScope scope;
};

void sequencerStep(benchmark::State& state) {
  SongPc pc;
  for (auto _ : state) show::sequencerStep();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sequencerStep);

void wholeTick(benchmark::State& state) {
  SongPc pc;
  std::vector<std::int16_t> audio;
  std::int64_t n = 0;
  for (auto _ : state) {
    show::cardTickBody();
    // Keep the card's output from piling up over millions of ticks.
    if ((++n & 1023) == 0) pc.machine.gf1()->takeAudio(audio), audio.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(wholeTick);

}  // namespace
