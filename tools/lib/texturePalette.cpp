#include "lib/texturePalette.h"

namespace art {

std::vector<Rgb> texturePalette() {
  // Kept below about 56 per channel so that the prism's brighter levels
  // still shade before they clip, and so that two layers added together
  // in the ring effect do not all wash out to white.
  std::vector<Rgb> p = {
      {2, 3, 9},    {7, 8, 19},   {10, 8, 23},  {14, 9, 26},  {18, 10, 28}, {23, 11, 29},
      {28, 13, 29}, {33, 15, 28}, {37, 18, 26}, {41, 22, 24}, {44, 27, 22}, {47, 32, 22},
      {49, 37, 25}, {51, 42, 29}, {53, 47, 35}, {55, 52, 43},
  };
  p.push_back({63, 63, 63});
  p.resize(256, Rgb{0, 0, 0});
  return p;
}

}  // namespace art
