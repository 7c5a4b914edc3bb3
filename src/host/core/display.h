#pragma once
// The shape of the picture on a real screen, and what a renderer is: the
// window's arithmetic, apart from SDL so that it can be tested.
#include <string_view>

namespace host {

struct Size {
  int w = 0, h = 0;
};
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The smallest whole shape a scanned-out picture is shown at: 4:3 (320 x
// 240), or with every dot square, where the 320-dot modes' dots are two
// scan lines tall (a 200-line mode is 8:5, 320 x 200; the 480-line mode
// 4:3; text 720 x 400 is 9:5, 360 x 200).
Size pictureShape(int width, int height, bool squareDots);

// Where the picture goes in an output of `out`: as large as fits with its
// shape kept, centred; with `wholeMultiples` only at whole multiples of the
// shape (never below one).
Rect placePicture(Size out, Size shape, bool wholeMultiples);

// The window's first size: `scale` times the 4:3 or 8:5 base, made smaller
// by whole steps until it fits `usable` (the display less its panels);
// never below scale 1.
Size firstWindowSize(int scale, bool squareDots, Size usable);
// Below this the picture is too small to see what it is.
inline constexpr Size kMinimumWindow{320, 200};

// A GL renderer string that names a rasteriser running on the CPU, with
// which SDL's own software renderer costs far less.
bool isSoftwareRasteriser(std::string_view glRenderer);

}  // namespace host
