#pragma once
// The music operations the sequence uses.
#include <cstdint>

namespace show {

extern std::uint8_t cardPresent;
extern std::int16_t masterVolume;

bool detectCard();
void initPlayer();
void startSong();
void resetChannels();
void stopSong();

}  // namespace show
