#pragma once
// The module player: loading the song and playing it from the card's timer.
#include <cstdint>

namespace show {

// 64 as stored, 40 after initPlayer; the finale steps it down to 0.
extern std::int16_t masterVolume;

void initPlayer();
void startSong();
void resetChannels();

}  // namespace show
