#include "host/core/video_export.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace host {

std::string VideoExport::open(const std::string& path, machine::Time total) {
  total_ = machine::secondsFromPicos(total);
  path_ = path;
  terminal_ = isatty(fileno(stderr));
  start_ = std::chrono::steady_clock::now();
  return writer_.open(path);
}

void VideoExport::sound(ShowRun&, const std::vector<std::int16_t>& samples) {
  writer_.audio(samples.data(), samples.size());
}

void VideoExport::refresh(ShowRun& run) {
  machine::Machine& m = run.machine();
  m.vga().scanOut(picture_);
  writer_.picture(m.now(), picture_);
  progress(machine::secondsFromPicos(m.now()), false);
}

std::string VideoExport::finish(ShowRun& run) {
  double shown = machine::secondsFromPicos(run.machine().now());
  if (terminal_) progress(shown, true);
  std::string err = writer_.finish(run.machine().now());
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (terminal_) std::fputc('\n', stderr);
  if (err.empty())
    std::fprintf(stderr, "show386: wrote %s: %.1f s of the show in %.1f s (%llu frames)\n", path_.c_str(), shown, wall,
                 static_cast<unsigned long long>(writer_.framesWritten()));
  return err;
}

void VideoExport::progress(double at, bool force) {
  if (!terminal_ || total_ <= 0) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < std::chrono::milliseconds(200)) return;
  lastDraw_ = now;
  double part = std::min(1.0, at / total_);
  double elapsed = std::chrono::duration<double>(now - start_).count();
  double left = part > 0.01 ? elapsed * (1 - part) / part : 0;
  char bar[41];
  int filled = static_cast<int>(part * 40);
  for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
  bar[40] = 0;
  std::fprintf(stderr, "\rshow386: [%s] %3d%%  %d:%02d elapsed, about %d:%02d left ", bar, static_cast<int>(part * 100),
               static_cast<int>(elapsed) / 60, static_cast<int>(elapsed) % 60, static_cast<int>(left) / 60,
               static_cast<int>(left) % 60);
}

}  // namespace host
