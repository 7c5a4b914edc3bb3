#pragma once
// The pictures and page texts built into the program image, read in place.
// Every picture starts with its 10-byte header; the palette follows at
// offset 10 and the pixels after it, at 778 behind a 256-entry palette and
// at 58 behind a 16-entry one. Nothing here parses the headers: users read
// palettes and pixels at these fixed places.
#include <cstddef>
#include <cstdint>
#include <span>

#include "assets/embedded.h"

namespace assets {

inline constexpr std::size_t kPaletteOffset = 10;
inline constexpr std::size_t kPixelsAfter256 = 778;  // 10 + 256 * 3
inline constexpr std::size_t kPixelsAfter16 = 58;    // 10 + 16 * 3
// A 320 x 200 planar picture: 40 bytes per plane row, four planes a row.
inline constexpr std::size_t kPlanarPictureBytes = 320 * 200 / 2;
// The font strip's rows: 640 pixels, four planes of 80 bytes.
inline constexpr std::size_t kFontStripRowBytes = 320;
inline constexpr std::size_t kFontStripPlaneBytes = 80;

// Whole pictures, header included.
inline std::span<const std::uint8_t> fontStrip() { return {embedded_fontStrip, embedded_fontStrip_size}; }
inline std::span<const std::uint8_t> texturePicture() {
  return {embedded_texturePicture, embedded_texturePicture_size};
}
inline std::span<const std::uint8_t> titlePicture() { return {embedded_titlePicture, embedded_titlePicture_size}; }
inline std::span<const std::uint8_t> logoPicture() { return {embedded_logoPicture, embedded_logoPicture_size}; }
inline std::span<const std::uint8_t> flagPicture() { return {embedded_flagPicture, embedded_flagPicture_size}; }

// 256 palette entries and 256 x 256 texels (values 0 to 15).
inline const std::uint8_t* texturePalette() { return embedded_texturePicture + kPaletteOffset; }
inline const std::uint8_t* texturePixels() { return embedded_texturePicture + kPixelsAfter256; }
// 64000 bytes of 0 and 1, shown in the texture's palette.
inline const std::uint8_t* titlePixels() { return embedded_titlePicture + kPixelsAfter256; }
// Planar pixels of the font strip; drawGlyph reads plane 1 of each row.
inline const std::uint8_t* fontStripPixels() { return embedded_fontStrip + kPixelsAfter16; }
inline const std::uint8_t* logoPalette() { return embedded_logoPicture + kPaletteOffset; }
inline const std::uint8_t* logoPixels() { return embedded_logoPicture + kPixelsAfter16; }
inline const std::uint8_t* flagPixels() { return embedded_flagPicture + kPixelsAfter16; }

// The 16-entry palettes stored behind the pictures' pixels.
inline const std::uint8_t* blankPalette16() { return logoPixels() + kPlanarPictureBytes; }
inline const std::uint8_t* flagPalette() { return flagPixels() + kPlanarPictureBytes; }

// The page texts: code page 437, 0x0A a new line, 0x00 the end.
inline const std::uint8_t* creditsPage() { return embedded_creditsPage; }
inline const std::uint8_t* newsPage() { return embedded_newsPage; }
inline const std::uint8_t* closingPage() { return embedded_closingPage; }

}  // namespace assets
