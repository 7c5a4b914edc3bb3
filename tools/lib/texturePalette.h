#pragma once
// The texture's palette, which the text pages and three effects share:
// entries 0 and 2 to 15 a ramp from the page background's deep blue
// through slate and bronze to pale gold, entry 1 the blue of the title
// lettering, entry 16 the white of the typed text.
#include <vector>

#include "lib/rix3.h"

namespace art {

// 256 entries; 17 to 255 are black.
std::vector<Rgb> texturePalette();

}  // namespace art
