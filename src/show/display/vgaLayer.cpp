#include "show/display/vgaLayer.h"

#include "platform/services.h"

namespace show {

using namespace platform;

void setPalette(std::uint8_t first, std::uint32_t count, const std::uint8_t* rgb) {
  outByte(0x3C8, first);
  for (std::uint32_t i = 0; i < count * 3; ++i) outByte(0x3C9, rgb[i]);
}

void blackPalette() {
  outByte(0x3C8, 0);
  for (int i = 0; i < 768; ++i) outByte(0x3C9, 0);
}

void setIdentityAttributes() {
  inByte(0x3DA);  // the next 0x3C0 write is an index
  for (std::uint8_t i = 0; i < 16; ++i) {
    outByte(0x3C0, i);
    outByte(0x3C0, i);
  }
  outByte(0x3C0, 0x20);  // hand the palette back to the display
}

void setDisplayStart(std::uint16_t address) {
  outWord(0x3D4, static_cast<std::uint16_t>(0x0C | (address & 0xFF00)));
  outWord(0x3D4, static_cast<std::uint16_t>(0x0D | ((address & 0x00FF) << 8)));
}

}  // namespace show
