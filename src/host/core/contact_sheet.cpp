/*
 * Makes one picture out of a show: a labelled frame from each step listed in kChoices. sheetPoints
 * turns the choices into instants with the help of a timeline, a ShowRun then plays the show and
 * its refresh hook grabs the screen at those instants, and composeSheet lays the frames out in a
 * grid. Of the two writeContactSheet functions, one fills a file already open and the other opens
 * and commits it by path.
 */
#include "host/core/contact_sheet.h"

#include <algorithm>
#include <cstdio>

#include "assets/embedded.h"
#include "host/core/cli.h"
#include "host/core/picture_io.h"

namespace host {

namespace {
// Multiplies before dividing, so that the integer division loses less than a picosecond: 80
// percent of the way from 10 s to 20 s is 18 s.
machine::Time between(machine::Time a, machine::Time b, int percent) { return a + (b - a) * percent / 100; }

// Each frame of the sheet: a share of the way through a step, chosen where
// the step shows itself best (the effect in full swing, a page typed out).
struct SheetChoice {
  const char* label;
  const char* step;
  int percent;
};
// Must stay in the order the steps run: the hook in writeContactSheet goes through the frames with
// one index that only moves forward.
constexpr SheetChoice kChoices[] = {
    {"effect A", "effect-a", 80}, {"credits page", "credits-page", 95}, {"effect B", "effect-b", 60},
    {"effect C", "effect-c", 42}, {"news page", "news-page", 95},       {"effect D", "effect-d", 50},
    {"effect E", "effect-e", 50}, {"effect F", "effect-f", 45},         {"closing page", "closing-page", 97},
    {"finale", "finale", 55},
};
}  // namespace

std::vector<SheetPoint> sheetPoints(const Timeline& timeline) {
  std::vector<SheetPoint> points;
  for (const SheetChoice& c : kChoices) {
    const StepEvent* step = timeline.find(c.step);
    if (!step) return {};
    // A step lasts until the next one begins, the last until the run ends.
    machine::Time end = timeline.result.end;
    for (const StepEvent& s : timeline.steps)
      if (s.at > step->at) {
        end = s.at;
        break;
      }
    points.push_back({c.label, between(step->at, end, c.percent)});
  }
  return points;
}

machine::Picture composeSheet(const std::vector<SheetFrame>& frames, int columns) {
  constexpr int kW = 320, kH = 240, kLabel = 24, kGap = 8;
  // Rounds up, so 10 frames in 4 columns make (10 + 3) / 4 = 3 rows. columns must be at least 1.
  int rows = (static_cast<int>(frames.size()) + columns - 1) / columns;
  machine::Picture sheet;
  sheet.width = kGap + columns * (kW + kGap);
  sheet.height = kGap + rows * (kH + kLabel + kGap);
  sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height, 0x101418);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    int x0 = kGap + static_cast<int>(n % columns) * (kW + kGap);
    int y0 = kGap + static_cast<int>(n / columns) * (kH + kLabel + kGap);
    const machine::Picture& p = frames[n].picture;
    if (p.width > 0 && p.height > 0) {
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          sheet.pixels[static_cast<std::size_t>(y0 + y) * sheet.width + x0 + x] =
              p.pixels[static_cast<std::size_t>(y * p.height / kH) * p.width + x * p.width / kW];
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s  %.2f s", frames[n].label.c_str(), machine::secondsFromPicos(frames[n].at));
    int tx = x0;
    for (const char* c = text; *c && tx + 8 <= x0 + kW; ++c, tx += 8) {
      // Sixteen bytes a glyph, one per row with the leftmost dot in the top bit. The cast keeps
      // characters from 0x80 up from giving a negative offset.
      const std::uint8_t* glyph = embedded_romFont8x16 + static_cast<std::uint8_t>(*c) * 16;
      for (int gy = 0; gy < 16; ++gy)
        for (int gx = 0; gx < 8; ++gx)
          if (glyph[gy] & (0x80 >> gx))
            sheet.pixels[static_cast<std::size_t>(y0 + kH + 4 + gy) * sheet.width + tx + gx] = 0xD8D8D8;
    }
  }
  return sheet;
}

std::string writeContactSheet(OutputFile& file, const RunOptions& options) {
  std::vector<SheetPoint> points = sheetPoints(timelineOf(options));
  if (points.empty()) return "the show ended before all its parts ran; no contact sheet";
  std::vector<SheetFrame> frames;
  for (const SheetPoint& p : points) frames.push_back({p.label, p.at, {}});
  {
    // The picture on screen at an instant is the one scanned out at the
    // last refresh before it.
    ShowRun run(options);
    machine::Picture current;
    std::size_t next = 0;
    RunHooks hooks;
    hooks.onRefresh = [&](ShowRun&) {
      machine::Time now = run.machine().now();
      while (next < frames.size() && frames[next].at < now) frames[next++].picture = current;
      // Scanning out is limited to the last two periods before a wanted instant, as other pictures
      // would go unused. It follows the hand-over above, so a frame now due gets the picture of an
      // earlier refresh.
      machine::Time period = run.machine().vga().framePeriod();
      if (next < frames.size() && frames[next].at < now + 2 * period) run.machine().vga().scanOut(current);
      if (next == frames.size()) throw StopRun{};
    };
    run.listen(hooks);
    run.run();
  }
  std::vector<std::uint8_t> bytes = encodePng(composeSheet(frames));
  file.write(bytes.data(), bytes.size());
  return file.error();
}

std::string writeContactSheet(const std::string& path, const RunOptions& options) {
  OutputFile file;
  if (std::string err = file.open(path); !err.empty()) return err;
  if (std::string err = writeContactSheet(file, options); !err.empty()) return err;
  // Reached only when the sheet was written without an error.
  return file.commit();
}

}  // namespace host
