#pragma once
// Effect E: swirling rings. A fixed map gives every screen cell its distance
// from the centre (a layer row) and a wavy column; through it the effect
// looks up two 256 x 256 layers rebuilt every frame from shifted rows of the
// texture, and shows the two texels of a cell as one palette index whose
// nibbles the ring palette adds together.
#include <cstdint>

namespace show {

inline constexpr int kRingMapWidth = 320;
inline constexpr int kRingMapHeight = 200;
inline constexpr std::uint32_t kRingMapBlockBytes = 128004;  // the map and room to align it
inline constexpr std::uint32_t kLayerBytes = 65536;
// The window of the map that is shown: 160 cells of 2 pixels by 100 rows of
// 4 display lines each.
inline constexpr int kRingCellsAcross = 160;
inline constexpr int kRingRowsShown = 100;

// The effect's clock, in ticks from its start.
inline constexpr std::uint32_t kRingFadeInEnd = 64;
inline constexpr std::uint32_t kRingFadeOutStart = 840;
inline constexpr std::uint32_t kRingEnd = 904;

// 256 entries of 6-bit RGB: the low nibble's texture colour plus the high
// nibble's with red and blue exchanged, each component clamped to 63.
extern std::uint8_t ringPalette[768];
// 320 x 200 entries, row by row: distance from (160, 100) in the high byte,
// a wavy column in the low byte.
extern std::uint16_t* ringMap;
extern std::uint8_t* layerA;
extern std::uint8_t* layerB;
extern std::uint32_t phaseA;
extern std::uint32_t phaseB1;
extern std::uint32_t phaseB2;
extern std::uint32_t scrollOffset;
// 256 x 256 texels (0 to 15) and the 16 colours the layers are drawn from.
extern const std::uint8_t* ringTexture;
extern const std::uint8_t* ringTexturePalette;

void runEffectE();
void buildRingPalette();
// Fills ringMap; the sine table must be built.
void buildRingMap();
void buildLayerA();
void buildLayerB();
// The centre window of the map into frame rows 0 to 99, each cell a pixel pair.
void drawRings();
// Writes all 256 entries of ringPalette scaled by level (0 to 63) to the DAC.
void fadeRings(std::uint32_t level);

// What the frame at tick t does with the palette.
inline constexpr int kRingHold = -1;  // leave it as it is
inline constexpr int kRingDone = -2;  // the effect is over
int ringFadeLevel(std::uint32_t t);

}  // namespace show
