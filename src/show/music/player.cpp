// Not yet built: the sound-card driver and the replay engine. Until they
// land no card is found and the show runs silently.
#include "show/music/player.h"

#include "show/frame/programImage.h"

namespace show {

std::uint8_t cardPresent;
std::int16_t masterVolume;

namespace {
StoredValues stored([] {
  cardPresent = 0;
  masterVolume = 64;
});
}  // namespace

bool detectCard() { return false; }
void initPlayer() {}
void startSong() {}
void resetChannels() {}
void stopSong() {}

}  // namespace show
