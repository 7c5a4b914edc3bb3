#include "host/core/video.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/core/cli.h"

extern char** environ;

namespace host {

namespace {
bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string tempBeside(const std::string& path, const std::string& what) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + "." + what + "-" + std::to_string(::getpid());
}

// A value in an ffmetadata file: '=', ';', '#', '\\' and line ends escaped.
std::string metadataValue(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}
}  // namespace

VideoWriter::~VideoWriter() { abandon(); }

std::string VideoWriter::findFfmpeg() {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/ffmpeg";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return "";
}

std::string VideoWriter::open(const std::string& path, const std::string& ffmpeg) {
  path_ = path;
  if (endsWith(path, ".mp4")) {
    webm_ = false;
  } else if (endsWith(path, ".webm")) {
    webm_ = true;
  } else {
    return "--video wants a file ending in .mp4 or .webm, got '" + shown(path) + "'";
  }
  ffmpeg_ = ffmpeg.empty() ? findFfmpeg() : ffmpeg;
  if (ffmpeg_.empty()) return "--video needs the ffmpeg program, which is not installed (Debian: apt-get install ffmpeg)";
  const char* ext = webm_ ? ".webm" : ".mp4";
  videoTemp_ = tempBeside(path, "video") + ext;
  audioTemp_ = tempBeside(path, "audio") + ".wav";
  metaTemp_ = tempBeside(path, "chapters") + ".txt";
  // A device or a pipe (/dev/null, a FIFO) gets ffmpeg's output straight:
  // renaming a temporary file onto it would replace the device.
  struct stat st;
  direct_ = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  finalTemp_ = direct_ ? path : tempBeside(path, "final") + ext;
  if (std::string err = audio_.open(audioTemp_, 44100); !err.empty()) return "cannot write '" + shown(path) + "'";

  int fds[2];
  if (::pipe(fds) != 0) return std::string("cannot start ffmpeg: ") + std::strerror(errno);
  char size[32], rate[48];
  std::snprintf(size, sizeof size, "%dx%d", kWidth, kHeight);
  std::snprintf(rate, sizeof rate, "%lld/%lld", static_cast<long long>(kRateNumerator),
                static_cast<long long>(kRateDenominator));
  std::vector<std::string> args = {ffmpeg_, "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                   "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-framerate", rate,
                                   "-i", "pipe:0",
                                   // The picture is sRGB; as HD it is stored the way players
                                   // assume HD is: BT.709 matrix, limited range, tagged so.
                                   "-vf", "scale=1280:960:flags=neighbor:out_color_matrix=bt709:out_range=tv,"
                                   "format=yuv420p,setsar=1",
                                   "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                                   "-color_range", "tv"};
  if (webm_) {
    args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
                             "-b:v", "0", "-crf", "30", "-pix_fmt", "yuv420p"});
  } else {
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "superfast", "-crf", "18", "-pix_fmt", "yuv420p"});
  }
  args.push_back(videoTemp_);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid;
  int rc = posix_spawn(&pid, ffmpeg_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    abandon();
    return std::string("cannot start ffmpeg: ") + std::strerror(rc);
  }
  pid_ = pid;
  pipeFd_ = fds[1];
  ::signal(SIGPIPE, SIG_IGN);  // a dying ffmpeg shows up as a failed write
  frame_.assign(static_cast<std::size_t>(kWidth) * kHeight * 3, 0);
  return "";
}

void VideoWriter::emitUntil(std::int64_t t) {
  // File frame k shows what was on screen at start + k / rate.
  for (;;) {
    __int128 at = static_cast<__int128>(frames_) * kRateDenominator * 1'000'000'000'000LL / kRateNumerator;
    if (start_ + static_cast<std::int64_t>(at) >= t) return;
    if (pipeFd_ >= 0 && error_.empty()) {
      std::size_t done = 0;
      while (done < frame_.size()) {
        ssize_t n = ::write(pipeFd_, frame_.data() + done, frame_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          error_ = "ffmpeg stopped taking frames";
          break;
        }
        done += static_cast<std::size_t>(n);
      }
    }
    ++frames_;
  }
}

void VideoWriter::picture(std::int64_t at, const machine::Picture& p) {
  if (!started_) {
    started_ = true;
    start_ = at;
  }
  emitUntil(at);
  if (p.width <= 0 || p.height <= 0) return;
  // The source column of every output column, once per picture; an output
  // line drawn from the same source line as the one above is a copy of it.
  int column[kWidth];
  for (int x = 0; x < kWidth; ++x) column[x] = x * p.width / kWidth;
  int previousLine = -1;
  for (int y = 0; y < kHeight; ++y) {
    int line = y * p.height / kHeight;
    std::uint8_t* dst = &frame_[static_cast<std::size_t>(y) * kWidth * 3];
    if (line == previousLine) {
      std::memcpy(dst, dst - kWidth * 3, kWidth * 3);
      continue;
    }
    previousLine = line;
    const std::uint32_t* src = &p.pixels[static_cast<std::size_t>(line) * p.width];
    for (int x = 0; x < kWidth; ++x) {
      std::uint32_t px = src[column[x]];
      dst[x * 3] = static_cast<std::uint8_t>(px >> 16);
      dst[x * 3 + 1] = static_cast<std::uint8_t>(px >> 8);
      dst[x * 3 + 2] = static_cast<std::uint8_t>(px);
    }
  }
  havePicture_ = true;
}

void VideoWriter::chapter(std::int64_t at, const std::string& title) { chapters_.push_back({at, title}); }

std::string VideoWriter::writeMetadata() {
  // File time 0 is the first picture; milliseconds, the chapters' usual base.
  auto ms = [this](std::int64_t at) {
    return std::max<std::int64_t>(0, (at - start_) / 1'000'000'000);
  };
  const std::int64_t end = static_cast<std::int64_t>(static_cast<__int128>(frames_) * kRateDenominator * 1000 / kRateNumerator);
  std::FILE* f = std::fopen(metaTemp_.c_str(), "w");
  if (!f) return "cannot write '" + shown(path_) + "'";
  std::fprintf(f, ";FFMETADATA1\ntitle=%s\n", metadataValue(title_).c_str());
  for (std::size_t i = 0; i < chapters_.size(); ++i) {
    // The first chapter opens the file: what comes before the first step
    // (the DOS prompt) belongs to it.
    std::int64_t from = i == 0 ? 0 : ms(chapters_[i].at);
    std::int64_t to = i + 1 < chapters_.size() ? ms(chapters_[i + 1].at) : end;
    // One that ended before the first picture, or an empty one, is no
    // chapter of the file.
    if (to <= from || from >= end) continue;
    std::fprintf(f, "[CHAPTER]\nTIMEBASE=1/1000\nSTART=%lld\nEND=%lld\ntitle=%s\n", static_cast<long long>(from),
                 static_cast<long long>(std::min(to, end)), metadataValue(chapters_[i].title).c_str());
  }
  if (std::fclose(f) != 0) return "cannot write '" + shown(path_) + "'";
  return "";
}

void VideoWriter::audio(const std::int16_t* samples, std::size_t count) {
  if (!audio_.isOpen() || count == 0) return;
  samplesBuffer_.assign(samples, samples + count);
  audio_.write(samplesBuffer_);
}

std::string VideoWriter::runFfmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> full = {ffmpeg_, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, ffmpeg_.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return std::string("cannot start ffmpeg: ") + std::strerror(rc);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "ffmpeg failed while writing '" + shown(path_) + "'";
  return "";
}

std::string VideoWriter::finish(std::int64_t end) {
  if (started_) emitUntil(end + 1);
  if (pipeFd_ >= 0) {
    ::close(pipeFd_);
    pipeFd_ = -1;
  }
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if ((!WIFEXITED(status) || WEXITSTATUS(status) != 0) && error_.empty())
      error_ = "ffmpeg failed while writing '" + shown(path_) + "'";
  }
  if (audio_.isOpen()) {
    std::string err = audio_.close();
    if (!err.empty() && error_.empty()) error_ = "cannot write the sound for '" + shown(path_) + "'";
  }
  if (error_.empty()) error_ = writeMetadata();
  if (error_.empty()) {
    std::vector<std::string> mux = {"-i",   videoTemp_, "-i",   audioTemp_, "-f",          "ffmetadata",
                                    "-i",   metaTemp_,  "-map", "0:v",      "-map",        "1:a",
                                    "-map_metadata", "2", "-map_chapters", "2", "-c:v", "copy"};
    if (webm_)
      mux.insert(mux.end(), {"-c:a", "libopus", "-b:a", "160k"});
    else
      mux.insert(mux.end(), {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
    mux.push_back(finalTemp_);
    error_ = runFfmpeg(mux);
  }
  if (error_.empty() && !direct_ && std::rename(finalTemp_.c_str(), path_.c_str()) != 0)
    error_ = "cannot write '" + shown(path_) + "': " + std::strerror(errno);
  std::string e = error_;
  abandon();
  return e;
}

void VideoWriter::abandon() {
  if (pipeFd_ >= 0) ::close(pipeFd_);
  pipeFd_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  if (audio_.isOpen()) audio_.close();
  for (const std::string& t : {videoTemp_, audioTemp_, finalTemp_, metaTemp_})
    if (!t.empty() && t != path_) std::remove(t.c_str());
}

}  // namespace host
