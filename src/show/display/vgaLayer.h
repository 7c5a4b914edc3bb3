#pragma once
// Palette, attribute palette, display start, and the indexed registers the
// effects set for their own modes.
#include <cstdint>

namespace show {

void setPalette(std::uint8_t first, std::uint32_t count, const std::uint8_t* rgb);
void blackPalette();
void setIdentityAttributes();
void setDisplayStart(std::uint16_t address);

// One word write each: the index in the low byte, the value in the high.
void writeSequencer(std::uint8_t index, std::uint8_t value);
void writeCrtc(std::uint8_t index, std::uint8_t value);
// The sequencer's map mask: the planes the next display writes reach.
void selectPlanes(std::uint8_t planeMask);

}  // namespace show
