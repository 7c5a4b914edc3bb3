/*
 * Programs the VGA through its ports: DAC colours, attribute palette, display start and plane
 * mask. Sequencer and CRTC writes send one word, index in the low byte and value in the high byte.
 */
#include "show/display/vgaLayer.h"

#include "platform/services.h"

namespace show {

using namespace platform;

void setPalette(std::uint8_t first, std::uint32_t count, const std::uint8_t* rgb) {
  outByte(kDacWriteIndex, first);
  // The DAC steps to the next entry after every three bytes, so the index is written only once.
  for (std::uint32_t i = 0; i < count * 3; ++i) outByte(kDacData, rgb[i]);
}

void blackPalette() {
  outByte(kDacWriteIndex, 0);
  for (int i = 0; i < 768; ++i) outByte(kDacData, 0);
}

void setIdentityAttributes() {
  inByte(kInputStatus1);  // the next attribute write is an index
  for (std::uint8_t i = 0; i < 16; ++i) {
    // This port takes index and data in turn, so entry i receives colour i.
    outByte(kAttributeController, i);
    outByte(kAttributeController, i);
  }
  outByte(kAttributeController, kAttributePaletteOn);
}

void setDisplayStart(std::uint16_t address) {
  writeCrtc(0x0C, static_cast<std::uint8_t>(address >> 8));
  writeCrtc(0x0D, static_cast<std::uint8_t>(address));
}

void writeSequencer(std::uint8_t index, std::uint8_t value) {
  outWord(kSequencerIndex, static_cast<std::uint16_t>(value << 8 | index));
}

void writeCrtc(std::uint8_t index, std::uint8_t value) {
  outWord(kCrtcIndex, static_cast<std::uint16_t>(value << 8 | index));
}

void selectPlanes(std::uint8_t planeMask) { writeSequencer(kMapMask, planeMask); }

}  // namespace show
