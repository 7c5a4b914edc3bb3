#pragma once
// The sound-card driver: finding the card, its registers, timer and voices.
#include <cstdint>

namespace show {

extern std::uint8_t cardPresent;

bool detectCard();
void stopSong();

}  // namespace show
