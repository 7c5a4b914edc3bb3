// Not yet built: the module loader and replay engine.
#include "show/music/replay.h"

#include "show/frame/programImage.h"

namespace show {

std::int16_t masterVolume;

namespace {
StoredValues stored([] { masterVolume = 64; });
}  // namespace

void initPlayer() {}
void startSong() {}
void resetChannels() {}

}  // namespace show
