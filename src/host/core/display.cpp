/*
 * Integer arithmetic that gives a scanned-out mode its shape, fits that shape into an output and
 * sizes the first window, plus a name test for CPU renderers; each result depends on the arguments
 * alone.
 */
#include "host/core/display.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace host {

Size pictureShape(int width, int height, bool squareDots) {
  if (!squareDots || width <= 0 || height <= 0) return {320, 240};
  // Dots of the 320-wide modes are twice as wide as those of 640 and 720
  // (the same dot clock halved); a scan line is as tall as a 640 dot is wide.
  int w = width < 512 ? width * 2 : width;
  // Height counts scan lines: 320 x 400 doubles to 640 x 400, then halves to 320 x 200.
  int h = height;
  if (w % 2 == 0 && h % 2 == 0) return {w / 2, h / 2};
  return {w, h};
}

Rect placePicture(Size out, Size shape, bool wholeMultiples) {
  Rect r;
  if (shape.w <= 0 || shape.h <= 0) return r;
  if (wholeMultiples) {
    // An output smaller than the shape still gets k = 1; x or y then turns negative and the
    // picture overhangs both edges evenly.
    int k = std::max(1, std::min(out.w / shape.w, out.h / shape.h));
    r.w = shape.w * k;
    r.h = shape.h * k;
  } else {
    // In 1000 x 600 a 4:3 shape first gets height 750, too tall, so it becomes 800 x 600 at x =
    // 100.
    r.w = out.w;
    r.h = static_cast<int>(static_cast<long long>(out.w) * shape.h / shape.w);
    if (r.h > out.h) {
      r.h = out.h;
      r.w = static_cast<int>(static_cast<long long>(out.h) * shape.w / shape.h);
    }
  }
  r.x = (out.w - r.w) / 2;
  r.y = (out.h - r.h) / 2;
  return r;
}

Size firstWindowSize(int scale, bool squareDots, Size usable) {
  Size base = squareDots ? Size{320, 200} : Size{320, 240};
  int k = std::max(1, scale);
  if (usable.w > 0 && usable.h > 0)
    while (k > 1 && (base.w * k > usable.w || base.h * k > usable.h)) --k;
  return {base.w * k, base.h * k};
}

bool isSoftwareRasteriser(std::string_view glRenderer) {
  std::string s(glRenderer);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  static const char* const kNames[] = {"llvmpipe", "softpipe",    "swrast",      "software rasterizer",
                                       "lavapipe", "swiftshader", "gdi generic", "microsoft basic render"};
  for (const char* n : kNames)
    if (s.find(n) != std::string::npos) return true;
  return false;
}

}  // namespace host
