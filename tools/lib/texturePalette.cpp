#include "lib/texturePalette.h"

namespace art {

std::vector<Rgb> texturePalette() {
  // Three effects light these colours far beyond their stored values: the
  // prism's front faces at up to 2.7 times, the ring effect by adding two of
  // them together. So the tones the texture is mostly made of (0 and 2 to 7)
  // stay below about 24 per channel, where both survive without clipping,
  // and the bright tones (8 to 15) are kept for the few highlight texels.
  // They run from a cool slate through bronze, with green between red and
  // blue, so that one tone added to itself in the ring effect (red + blue,
  // twice green, blue + red) comes out a warm grey, not magenta.
  //
  // Entry 0 is the pages' background and entry 1 the title lettering on
  // it: a clear blue that the prism's darkest level still shows, yet dark
  // enough beside the white text (entry 16).
  std::vector<Rgb> p = {
      {1, 2, 7},    {16, 14, 46}, {5, 7, 11},   {8, 9, 12},   {12, 11, 12}, {16, 13, 11}, {19, 15, 10}, {22, 18, 10},
      {27, 22, 12}, {31, 26, 15}, {35, 30, 18}, {39, 34, 22}, {43, 38, 27}, {47, 43, 33}, {52, 48, 40}, {57, 54, 48},
  };
  p.push_back({63, 63, 63});
  p.resize(256, Rgb{0, 0, 0});
  return p;
}

}  // namespace art
