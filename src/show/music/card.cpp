// Not yet built: the sound-card driver. Until it lands no card is found and
// the show runs silently.
#include "show/music/card.h"

#include "show/frame/programImage.h"

namespace show {

std::uint8_t cardPresent;

namespace {
StoredValues stored([] { cardPresent = 0; });
}  // namespace

bool detectCard() { return false; }
void stopSong() {}

}  // namespace show
