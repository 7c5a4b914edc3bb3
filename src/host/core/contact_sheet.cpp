#include "host/core/contact_sheet.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/core/cli.h"
#include "host/core/picture_io.h"

extern const std::uint8_t embedded_romFont8x16[];

namespace host {

namespace {
std::int64_t field(const machine::TraceEvent& e, const char* name) {
  for (const auto& [k, v] : e.fields)
    if (k == name)
      if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  return -1;
}

machine::Time between(machine::Time a, machine::Time b, int percent) { return a + (b - a) * percent / 100; }
}  // namespace

std::vector<SheetPoint> sheetPoints(const std::vector<machine::TraceEvent>& trace) {
  // The sequence's mode sets: A 13h, B 0Dh, C 13h, D 13h, before E 13h,
  // F 0Dh, before the last page 13h, then text mode at the end.
  std::vector<machine::Time> modes;
  machine::Time standardRateAfterA = -1;
  for (const machine::TraceEvent& e : trace) {
    if (e.name == "video-mode") modes.push_back(e.t);
    // Effect A gives the timer back its standard rate when it ends; the
    // credits page follows at once.
    if (e.name == "timer" && modes.size() == 1 && standardRateAfterA < 0 && field(e, "divisor") == 65536 &&
        field(e, "mode") == 3)
      standardRateAfterA = e.t;
  }
  std::vector<SheetPoint> points;
  if (modes.size() < 8) return points;
  machine::Time creditsStart = standardRateAfterA > 0 ? standardRateAfterA : between(modes[0], modes[1], 40);
  points.push_back({"effect A", between(modes[0], creditsStart, 80)});
  points.push_back({"credits page", between(creditsStart, modes[1], 95)});
  points.push_back({"effect B", between(modes[1], modes[2], 60)});
  points.push_back({"effect C", between(modes[2], modes[3], 15)});
  points.push_back({"news page", between(modes[2], modes[3], 97)});
  points.push_back({"effect D", between(modes[3], modes[4], 50)});
  points.push_back({"effect E", between(modes[4], modes[5], 50)});
  points.push_back({"effect F", between(modes[5], modes[6], 45)});
  points.push_back({"closing page", between(modes[6], modes[7], 91)});
  points.push_back({"finale", between(modes[6], modes[7], 97)});
  return points;
}

machine::Picture composeSheet(const std::vector<SheetFrame>& frames, int columns) {
  constexpr int kW = 320, kH = 240, kLabel = 24, kGap = 8;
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
      const std::uint8_t* glyph = embedded_romFont8x16 + static_cast<std::uint8_t>(*c) * 16;
      for (int gy = 0; gy < 16; ++gy)
        for (int gx = 0; gx < 8; ++gx)
          if (glyph[gy] & (0x80 >> gx))
            sheet.pixels[static_cast<std::size_t>(y0 + kH + 4 + gy) * sheet.width + tx + gx] = 0xD8D8D8;
    }
  }
  return sheet;
}

std::string writeContactSheet(const std::string& path, const RunOptions& options) {
  std::vector<machine::TraceEvent> trace;
  {
    ShowRun probe(options);
    probe.onTrace = [&trace](const machine::TraceEvent& e) { trace.push_back(e); };
    probe.run();
  }
  std::vector<SheetPoint> points = sheetPoints(trace);
  if (points.empty()) return "the show ended before all its parts ran; no contact sheet";
  std::vector<SheetFrame> frames;
  for (const SheetPoint& p : points) frames.push_back({p.label, p.at, {}});
  {
    // The picture on screen at an instant is the one scanned out at the
    // last refresh before it.
    ShowRun run(options);
    machine::Picture current;
    std::size_t next = 0;
    run.onRefresh = [&] {
      machine::Time now = run.machine().now();
      while (next < frames.size() && frames[next].at < now) frames[next++].picture = current;
      machine::Time period = run.machine().vga().framePeriod();
      if (next < frames.size() && frames[next].at < now + 2 * period) run.machine().vga().scanOut(current);
      if (next == frames.size()) throw StopRun{};
    };
    run.run();
  }
  if (!writePngUnscaled(path, composeSheet(frames))) return "cannot write '" + shown(path) + "': " + std::strerror(errno);
  return "";
}

}  // namespace host
