// Looks at the generated content the way the show will put it on screen:
// writes PNG files of every picture with the palette it is shown with, the
// text pages typed over the title, and the text-mode font.
//
//   g++ -std=c++20 -O2 tools/preview/preview.cpp -o build-assets/preview
//   build-assets/preview assets out/preview
//
// Not part of the build; a viewer's aid only.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// An RGB picture stored row by row from the top, black at first. at() does not check its
// arguments, so callers keep x and y in range.
struct Image {
  int w = 0, h = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB
  Image(int width, int height) : w(width), h(height), rgb(static_cast<std::size_t>(width) * height, 0) {}
  std::uint32_t& at(int x, int y) { return rgb[static_cast<std::size_t>(y) * w + x]; }
};

// A missing file is reported and comes back empty, just as a file of no bytes does; main tests for
// empty and skips the pictures that depend on it.
Bytes readFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "missing %s\n", path.c_str());
    return {};
  }
  Bytes b;
  int c;
  while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  return b;
}

// Inverts the sum on entry and exit, so a fresh sum starts from 0 and an earlier result could be
// passed in to continue it. The table is built on the first call.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
  static std::array<std::uint32_t, 256> t = [] {
    std::array<std::uint32_t, 256> tt{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      tt[i] = c;
    }
    return tt;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = t[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Most significant byte first, the order PNG uses for its numbers and zlib for its checksum.
void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length counts the data alone, while the checksum covers the type and the data. `type` must
// hold at least four characters.
void chunk(Bytes& out, const char* type, const Bytes& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  Bytes td(type, type + 4);
  td.insert(td.end(), data.begin(), data.end());
  out.insert(out.end(), td.begin(), td.end());
  put32(out, crc32(td.data(), td.size(), 0));
}

// Builds the rows, wraps them in a zlib stream of uncompressed blocks and puts that into the three
// chunks a PNG needs. This takes no compression library, at the price of larger files.
void writePng(const std::string& path, const Image& img) {
  Bytes raw;
  for (int y = 0; y < img.h; ++y) {
    // Every PNG row starts with its filter type; 0 means the bytes are stored as they are.
    raw.push_back(0);
    for (int x = 0; x < img.w; ++x) {
      std::uint32_t c = img.rgb[static_cast<std::size_t>(y) * img.w + x];
      raw.push_back(static_cast<std::uint8_t>(c >> 16));
      raw.push_back(static_cast<std::uint8_t>(c >> 8));
      raw.push_back(static_cast<std::uint8_t>(c));
    }
  }
  // The zlib header: deflate with a 32K window. The two bytes read as one number must be a
  // multiple of 31, and 0x7801 is 31 × 991.
  Bytes z = {0x78, 0x01};
  // Adler-32 over the unpacked rows, filter bytes included: a sums the bytes, b sums the
  // successive values of a.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block holds at most 65535 bytes. A 640 × 480 picture has 480 × 1921 = 922080 raw
  // bytes and so takes 15 blocks. The test for pos == 0 lets empty input still produce its one
  // final block.
  for (std::size_t pos = 0; pos < raw.size() || pos == 0;) {
    std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
    // The lowest bit marks the last block and the next two, both 0, mean stored. The lengths start
    // on a byte border, so the flag takes a whole byte.
    z.push_back(pos + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    // The length is repeated with its bits inverted, which lets a decoder check it.
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + n));
    pos += n;
    if (n == 0) break;
  }
  put32(z, (b << 16) | a);
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put32(ihdr, static_cast<std::uint32_t>(img.w));
  put32(ihdr, static_cast<std::uint32_t>(img.h));
  // 8 bits a channel, colour type 2 (RGB), the standard compression and filter methods, no
  // interlacing.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // A picture that cannot be opened for writing ends the whole run, unlike a missing input.
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
}

// Scales 6-bit components to 8 bits and packs them as 0xRRGGBB: 63 becomes 255 and 22 becomes 89.
// The mask drops the top two bits of a stored byte.
std::uint32_t dac(const std::uint8_t* p) {
  auto c = [](std::uint8_t v) { return static_cast<std::uint32_t>((v & 63) * 255 / 63); };
  return c(p[0]) << 16 | c(p[1]) << 8 | c(p[2]);
}

// A 320 × 200 indexed frame with a 256-entry palette.
struct Frame {
  std::vector<std::uint8_t> px = std::vector<std::uint8_t>(64000, 0);
  std::array<std::uint8_t, 768> pal{};
};

// Screen pictures at 4:3 (640 × 480), others scaled by an integer.
Image show(const std::vector<std::uint8_t>& px, int w, int h, const std::uint8_t* pal, int sx, int sy,
           bool fourByThree = false) {
  // With fourByThree set, sy is ignored: 320 × 200 at sx = 2 becomes 640 × 480, each line
  // stretched 2.4 times on average.
  int ow = w * sx, oh = fourByThree ? ow * 3 / 4 : h * sy;
  Image img(ow, oh);
  // Takes the source row by integer division, without blending: output row 479 of 480 reads row
  // 479 × 200 / 480 = 199.
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) img.at(x, y) = dac(pal + 3 * px[static_cast<std::size_t>(y * h / oh) * w + x / sx]);
  return img;
}

// Undoes the planar layout, one plane after another within each row. `src` must point past header
// and palette, and w must be a multiple of 8.
std::vector<std::uint8_t> planarToChunky(const std::uint8_t* src, int w, int h) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h);
  int planeBytes = w / 8;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Collects one bit from each plane: x = 10 looks at byte 1 of the plane's row with mask
      // 0x20, and plane p adds 1 << p.
      int v = 0;
      for (int p = 0; p < 4; ++p)
        if (src[(y * 4 + p) * planeBytes + x / 8] & (0x80 >> (x % 8))) v |= 1 << p;
      out[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(v);
    }
  return out;
}

// A character's position here is its glyph's position in the font strip, so the order must match
// the strip. The literal is split because a hex escape would swallow the digits that follow it.
const char kCharset[] =
    "abcdefghijklmnopqrstuvwxyz\x86\x84\x94"
    "0123456789!\"';:.,)(?-/# ";

// The page writer's glyph drawing, as the show does it.
void drawGlyph(Frame& f, const Bytes& font, std::uint8_t ch, std::uint32_t dest) {
  int pos = -1;
  for (int i = 0; i < 53; ++i)
    if (static_cast<std::uint8_t>(kCharset[i]) == ch) {
      pos = i;
      break;
    }
  // A character outside the set draws nothing, but typedPage still moves on one column.
  if (pos < 0) return;
  // 58 skips header and palette, 80 skips plane 0 of the first row (640 / 8 bytes), so src lands
  // in plane 1. Adding 320, four planes of 80 bytes, reaches the same plane one row down.
  const std::uint8_t* src = font.data() + 58 + 80 + pos;
  for (int r = 0; r < 8; ++r, src += 320, dest += 320) {
    // Ink is a 0 bit in this plane, hence the inversion; the mask removes bit 7, the separator
    // column, which would otherwise be drawn.
    std::uint8_t bits = static_cast<std::uint8_t>(~*src & 0x7F);
    // The bound on dest drops ink that falls past the end of the frame.
    for (int b = 0; b < 8; ++b)
      if (bits & (0x80 >> b) && dest + b < 64000) f.px[dest + b] = 16;
  }
}

// Takes the palette from the texture (bytes 10 to 777) and the pixels from the title, whose own
// palette is not read. Both files must be full-sized chunky pictures. Text ends at a 0 byte or at
// its last byte.
Frame typedPage(const Bytes& title, const Bytes& texture, const Bytes& font, const Bytes& text) {
  Frame f;
  std::copy(texture.begin() + 10, texture.begin() + 778, f.pal.begin());
  std::copy(title.begin() + 778, title.begin() + 778 + 64000, f.px.begin());
  unsigned col = 0, row = 0;
  for (std::uint8_t b : text) {
    if (b == 0) break;
    if (b == 0x0A) {
      ++row;
      col = 0;
      continue;
    }
    // A row is 11 lines of 320 pixels, a column 8 pixels: row 1, column 2 starts at 3520 + 16 =
    // 3536. Nothing wraps here, so a line has room for 40 characters.
    drawGlyph(f, font, b, row * 3520 + col * 8);
    ++col;
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: preview <assets dir> <output dir>\n");
    return 2;
  }
  std::string in = argv[1], out = std::string(argv[2]) + "/";
  std::system(("mkdir -p " + out).c_str());
  Bytes font = readFile(in + "/fontStrip.bin");
  Bytes texture = readFile(in + "/texturePicture.bin");
  Bytes title = readFile(in + "/titlePicture.bin");
  Bytes logo = readFile(in + "/logoPicture.bin");
  Bytes flag = readFile(in + "/flagPicture.bin");
  // These point into texture, so it must not be resized from here on. They are read only where
  // texture was found not empty.
  const std::uint8_t* texPal = texture.data() + 10;
  const std::uint8_t* texPx = texture.data() + 778;

  const bool pages = !font.empty() && !texture.empty() && !title.empty();
  // The font strip itself, and every glyph typed over the title.
  if (!font.empty()) writePng(out + "fontStrip.png", show(planarToChunky(font.data() + 58, 640, 8), 640, 8, font.data() + 10, 2, 2));
  if (pages) {
    Bytes text;
    for (int i = 0; i < 53; ++i) {
      text.push_back(static_cast<std::uint8_t>(kCharset[i]));
      text.push_back(' ');
      // Twenty glyphs, each followed by a space, fill the 40 columns exactly.
      if (i % 20 == 19) text.push_back('\n');
    }
    text.push_back('\n');
    const char* sample =
        "\nthe quick brown fox jumps over the lazy\ndog: 0123456789 (yes!) \"#1\" - a/b; c?\n"
        "r\x84ksm\x94rg\x86s, minimum, wavy, jolly.\n";
    text.insert(text.end(), sample, sample + std::string(sample).size());
    // typedPage stops at this 0.
    text.push_back(0);
    Frame f = typedPage(title, texture, font, text);
    writePng(out + "glyphs.png", show(f.px, 320, 200, f.pal.data(), 3, 3));
  }

  // The texture, tiled to check its seams, and under the effects' palettes.
  if (!texture.empty()) {
  std::vector<std::uint8_t> tex(texPx, texPx + 65536);
  writePng(out + "texture.png", show(tex, 256, 256, texPal, 2, 2));
    std::vector<std::uint8_t> tiled(512 * 512);
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) tiled[y * 512 + x] = tex[(y & 255) * 256 + (x & 255)];
    writePng(out + "texture2x2.png", show(tiled, 512, 512, texPal, 1, 1));
    // Effect C's fifteen levels: a band per level.
    std::array<std::uint8_t, 768> levels{};
    // Level L scales the colours by (80 + 60 L) / 256, capped at 63: a component of 22 becomes 6
    // at level 0 and reaches the cap at level 14.
    for (int L = 0; L < 15; ++L)
      for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
          levels[(16 * L + i) * 3 + c] = static_cast<std::uint8_t>(std::min(63, (texPal[3 * i + c] * (80 + 60 * L)) >> 8));
    std::vector<std::uint8_t> bands(480 * 256);
    // Each band is 32 pixels wide and samples every eighth texel, so it spans the texture's full
    // width. The level goes into the high four bits and the texel into the low four, which needs
    // texels below 16.
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 480; ++x) bands[y * 480 + x] = static_cast<std::uint8_t>(16 * (x / 32) + tex[y * 256 + x % 32 * 8]);
    writePng(out + "textureLevels.png", show(bands, 480, 256, levels.data(), 2, 2));
    // Effect D's rotated channels, and effect E's two added layers.
    std::array<std::uint8_t, 768> rot{};
    for (int i = 0; i < 16; ++i) {
      rot[3 * i] = texPal[3 * i + 1];
      rot[3 * i + 1] = texPal[3 * i + 2];
      rot[3 * i + 2] = texPal[3 * i];
    }
    writePng(out + "textureRotated.png", show(tex, 256, 256, rot.data(), 2, 2));
    std::array<std::uint8_t, 768> ring{};
    // The low four bits choose one layer's colour, the high four the other's, with red and blue
    // swapped. Colour 7 on itself, 22, 18, 10, gives 32, 36, 32.
    for (int n = 0; n < 256; ++n) {
      int a = n & 15, b = n >> 4;
      ring[3 * n] = static_cast<std::uint8_t>(std::min(63, texPal[3 * a] + texPal[3 * b + 2]));
      ring[3 * n + 1] = static_cast<std::uint8_t>(std::min(63, texPal[3 * a + 1] + texPal[3 * b + 1]));
      ring[3 * n + 2] = static_cast<std::uint8_t>(std::min(63, texPal[3 * a + 2] + texPal[3 * b]));
    }
    // The second layer reads rows three times as fast and slides sideways with y, so different
    // texels meet; & 255 wraps both coordinates.
    std::vector<std::uint8_t> two(256 * 256);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x)
        two[y * 256 + x] = static_cast<std::uint8_t>(tex[y * 256 + x] | tex[((y * 3 + 70) & 255) * 256 + ((x + 2 * y) & 255)] << 4);
    writePng(out + "textureLayers.png", show(two, 256, 256, ring.data(), 2, 2));
  }

  // The title as the pages show it, and in effect C's darkest level.
  if (!texture.empty() && !title.empty()) {
    std::vector<std::uint8_t> t(title.begin() + 778, title.begin() + 778 + 64000);
    writePng(out + "title.png", show(t, 320, 200, texPal, 2, 2, true));
    std::array<std::uint8_t, 768> dim{};
    // The same factor as level 0 above: the title's blue of 46 drops to 14.
    for (int i = 0; i < 768; ++i) dim[i] = static_cast<std::uint8_t>((texPal[i] * 80) >> 8);
    writePng(out + "titleDim.png", show(t, 320, 200, dim.data(), 2, 2, true));
  }
  for (const char* page : {"creditsPage", "newsPage", "closingPage"}) {
    Bytes text = readFile(in + "/" + page + ".bin");
    if (!pages || text.empty()) continue;
    Frame f = typedPage(title, texture, font, text);
    writePng(out + page + ".png", show(f.px, 320, 200, f.pal.data(), 2, 2, true));
  }

  // The logo, and with a ring-shaped silhouette in plane 3.
  if (!logo.empty()) {
    // Planar file: 16 palette entries at bytes 10 to 57, then the pixels.
    std::vector<std::uint8_t> l = planarToChunky(logo.data() + 58, 320, 200);
    std::array<std::uint8_t, 768> pal{};
    std::copy(logo.begin() + 10, logo.begin() + 58, pal.begin());
    writePng(out + "logo.png", show(l, 320, 200, pal.data(), 2, 2, true));
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        // Doubling dy flattens the ring: its outer edge reaches 120 pixels sideways but 60 up and
        // down. Setting bit 3 moves covered pixels to colours 8 to 15.
        int dx = x - 170, dy = (y - 95) * 2;
        int d2 = dx * dx + dy * dy;
        if (d2 < 120 * 120 && d2 > 55 * 55) l[y * 320 + x] |= 8;
      }
    writePng(out + "logoCovered.png", show(l, 320, 200, pal.data(), 2, 2, true));
  }
  // The flag with its palette, and with a silhouette in plane 0.
  if (!flag.empty()) {
    std::vector<std::uint8_t> g = planarToChunky(flag.data() + 58, 320, 200);
    std::array<std::uint8_t, 768> pal{};
    // This palette is read from behind the 32000 pixel bytes, not from the header's place.
    std::copy(flag.begin() + 58 + 32000, flag.begin() + 58 + 32000 + 48, pal.begin());
    writePng(out + "flag.png", show(g, 320, 200, pal.data(), 2, 2, true));
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        // A diamond with a rectangular hole, 20 pixels to either side and 60 up and down. Setting
        // bit 0 makes each covered colour odd.
        int dx = x - 160, dy = y - 100;
        if (std::abs(dx) + std::abs(dy) < 90 && (std::abs(dx) > 20 || std::abs(dy) > 60)) g[y * 320 + x] |= 1;
      }
    writePng(out + "flagCovered.png", show(g, 320, 200, pal.data(), 2, 2, true));
  }

  // The text-mode font: all 256 cells, 9 × 16, and a line as the loader prints it.
  {
    Bytes rom = readFile(in + "/romFont8x16.bin");
    // 256 characters of 16 bytes each. A shorter file just ends the run, since the other pictures
    // are already written.
    if (rom.size() < 4096) return 0;
    std::array<std::uint8_t, 768> pal{};
    for (int c = 0; c < 3; ++c) pal[3 + c] = 42;
    auto cell = [&](std::vector<std::uint8_t>& px, int w, int cx, int cy, int ch) {
      for (int r = 0; r < 16; ++r) {
        std::uint8_t bits = rom[ch * 16 + r];
        for (int b = 0; b < 9; ++b) {
          // The ninth column is blank except for 0xC0 to 0xDF, where it repeats the eighth so that
          // line-drawing characters join up, as VGA text mode does.
          bool on = b < 8 ? (bits & (0x80 >> b)) : (ch >= 0xC0 && ch <= 0xDF && (bits & 1));
          if (on) px[(cy + r) * w + cx + b] = 1;
        }
      }
    };
    std::vector<std::uint8_t> sheet(16 * 9 * 16 * 16, 0);
    for (int ch = 0; ch < 256; ++ch) cell(sheet, 144, (ch % 16) * 9, (ch / 16) * 16, ch);
    writePng(out + "romFont.png", show(sheet, 144, 256, pal.data(), 3, 3));
    const char* lines[] = {"C:\\SHOW>show386", "kvup [.]o", "The quick brown fox jumps over the lazy dog.",
                           "0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", "r\x84ksm\x94rg\x86s"};
    // 80 × 25 cells of 9 × 16 pixels. cell() checks no bounds, so the lines must fit in this grid.
    std::vector<std::uint8_t> screen(720 * 400, 0);
    int row = 0;
    for (const char* line : lines) {
      // Without the cast, bytes from 0x80 up could turn negative where char is signed and index
      // before the font.
      for (int i = 0; line[i]; ++i) cell(screen, 720, i * 9, row * 16, static_cast<std::uint8_t>(line[i]));
      ++row;
    }
    writePng(out + "textMode.png", show(screen, 720, 400, pal.data(), 1, 1));
  }
  return 0;
}
