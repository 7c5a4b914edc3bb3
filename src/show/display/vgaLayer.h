#pragma once
// Palette, attribute palette and display start.
#include <cstdint>

namespace show {

void setPalette(std::uint8_t first, std::uint32_t count, const std::uint8_t* rgb);
void blackPalette();
void setIdentityAttributes();
void setDisplayStart(std::uint16_t address);

}  // namespace show
