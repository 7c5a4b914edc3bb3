// The song alone: a module file played by the show's own replay engine on
// the virtual PC's sound card, start to finish, written as a WAV file. This
// is the show's music path without the pictures (the same card driver, the
// same interrupt-driven ticks, the same synthesiser), so that it can be set
// beside other module players rendering the same file.
//
//   song_render MODULE OUT.wav [--seconds S]
//
// Without --seconds the song plays once through: the render stops at the
// tick where the order position goes back (the song's own loop).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/core/wav.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "show/frame/programImage.h"
#include "show/music/card.h"
#include "show/music/replay.h"

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--seconds")) {
    std::fprintf(stderr, "usage: song_render MODULE OUT.wav [--seconds S]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.size() < 1084) {
    std::fprintf(stderr, "song_render: cannot read a module from '%s'\n", argv[1]);
    return 2;
  }
  const double limitSeconds = argc == 5 ? std::atof(argv[4]) : 600.0;
  std::clock_t cpuStart = std::clock();

  machine::Machine m;
  platform::PlatformConfig pc;
  pc.environment.push_back("ULTRASND=240,3,3,5,5");
  platform::Platform p(m, pc);
  platform::PlatformScope scope(p);
  host::WavWriter wav;
  if (std::string err = wav.open(argv[2], machine::Gf1::kOutputRate); !err.empty()) {
    std::fprintf(stderr, "song_render: %s\n", err.c_str());
    return 2;
  }

  show::loadProgramImage();
  platform::enableInterrupts();
  if (!show::detectCard()) {
    std::fprintf(stderr, "song_render: no card\n");
    return 1;
  }
  show::initPlayerWith(image.data());
  show::startSong();
  show::resetChannels();

  machine::Gf1& card = *m.gf1();
  const machine::Time limit = static_cast<machine::Time>(limitSeconds * 1e12);
  const bool onceThrough = argc == 3;
  std::vector<std::int16_t> audio;
  std::uint16_t lastPosition = show::songPosition;
  // The CPU halts between interrupts; every card tick is an event.
  while (m.now() < limit) {
    m.idle(limit);
    if (onceThrough) {
      if ((show::songPosition & 0xFF) < (lastPosition & 0xFF)) break;
      lastPosition = show::songPosition;
    }
    card.catchUp();
    audio.clear();
    card.takeAudio(audio);
    wav.write(audio);
  }
  if (std::string err = wav.close(); !err.empty()) {
    std::fprintf(stderr, "song_render: %s\n", err.c_str());
    return 2;
  }
  double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  double seconds = static_cast<double>(wav.frames()) / machine::Gf1::kOutputRate;
  std::fprintf(stderr, "song_render: %.3f s of audio in %.3f s of CPU (%.0f x)\n", seconds, cpu,
               cpu > 0 ? seconds / cpu : 0.0);
  return 0;
}
