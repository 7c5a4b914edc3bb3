#include "host/core/video_export.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace host {

std::string VideoExport::open(OutputFile& file, machine::Time total) {
  total_ = machine::secondsFromPicos(total);
  path_ = file.path();
  terminal_ = isatty(fileno(stderr));
  start_ = std::chrono::steady_clock::now();
  return writer_.open(file);
}

void VideoExport::sound(ShowRun&, const std::vector<std::int16_t>& samples) {
  writer_.audio(samples.data(), samples.size());
}

void VideoExport::console(ShowRun&, std::string_view text) {
  // The console listener comes after this one: the bar is out of the way
  // before the text lands, and comes back below it.
  if (!consoleOnTerminal_ || text.empty()) return;
  eraseBar();
  consoleLineOpen_ = text.back() != '\n';
}

void VideoExport::refresh(ShowRun& run) {
  machine::Machine& m = run.machine();
  m.vga().scanOut(picture_);
  writer_.picture(m.now(), picture_);
  progress(machine::secondsFromPicos(m.now()), false);
}

std::string VideoExport::finish(ShowRun& run) {
  shown_ = machine::secondsFromPicos(run.machine().now());
  if (terminal_) progress(shown_, true);
  std::string err = writer_.finish(run.machine().now());
  wall_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  eraseBar();
  return err;
}

void VideoExport::abandon() {
  writer_.abandon();
  eraseBar();
}

std::string VideoExport::summary() const {
  char line[160];
  std::snprintf(line, sizeof line, "%.1f s of the show in %.1f s (%llu frames)", shown_, wall_,
                static_cast<unsigned long long>(writer_.framesWritten()));
  return "wrote " + (path_ == "-" ? std::string("standard output") : path_) + ": " + line;
}

void VideoExport::eraseBar() {
  if (!barShown_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  barShown_ = false;
}

void VideoExport::progress(double at, bool force) {
  if (!terminal_ || total_ <= 0) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < std::chrono::milliseconds(200)) return;
  lastDraw_ = now;
  if (consoleLineOpen_ && consoleOnTerminal_) {
    // The DOS cursor is still on its line: the bar goes below it.
    std::fputc('\n', stdout);
    std::fflush(stdout);
    consoleLineOpen_ = false;
  }
  double part = std::clamp(at / total_, 0.0, 1.0);
  double elapsed = std::chrono::duration<double>(now - start_).count();
  constexpr int kBar = 24;  // the whole line stays within 79 columns
  char bar[kBar + 1];
  int filled = static_cast<int>(part * kBar);
  for (int i = 0; i < kBar; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBar] = 0;
  char left[40] = "";
  // An estimate only once there is something to base it on.
  if (part >= 1.0) {
    std::snprintf(left, sizeof left, ", finishing");
  } else if (part > 0.02 && elapsed > 1.0) {
    int l = static_cast<int>(elapsed * (1 - part) / part);
    std::snprintf(left, sizeof left, ", about %d:%02d left", l / 60, l % 60);
  }
  std::fprintf(stderr, "\rshow386: [%s] %3d%%  %d:%02d elapsed%s\x1b[K", bar, static_cast<int>(part * 100),
               static_cast<int>(elapsed) / 60, static_cast<int>(elapsed) % 60, left);
  std::fflush(stderr);
  barShown_ = true;
}

}  // namespace host
