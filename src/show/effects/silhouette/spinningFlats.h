#pragma once
// Effect F's working state: one bitmap shared by both flat meshes, their
// angles, and the fade at the end.
#include <cstdint>

#include "show/effects/silhouette/silhouette.h"

namespace show {

inline constexpr std::int32_t kFlatDepth = 200;
inline constexpr std::uint32_t kFadeStart = 1120;
inline constexpr std::uint32_t kFadeTicks = 63;

struct FlatSpin {
  SilhouetteBitmap* bitmap;
  MeshAngles lettering;  // starts half a turn about X, so that it reads upright
  MeshAngles ring;
};

void startSpin(FlatSpin& spin);
// Palette entries 0-15 from the flag's palette at fade level 4 (63 - t).
void fadeFlagPalette(std::uint32_t ticksIntoFade);
// Shows the last frame's bitmap in plane 0, draws both meshes into it and
// turns them by the ticks that have passed.
void drawFlatsFrame(FlatSpin& spin);

}  // namespace show
