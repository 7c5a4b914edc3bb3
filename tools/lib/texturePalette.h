#pragma once
// The texture's palette, which the text pages and three effects share:
// entries 0 to 15 a ramp from the page background's deep blue through
// violet and rose to pale gold, entry 16 the white of the typed text.
#include <vector>

#include "lib/rix3.h"

namespace art {

// 256 entries; 17 to 255 are black.
std::vector<Rgb> texturePalette();

}  // namespace art
