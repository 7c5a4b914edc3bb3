#include "host/core/video.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/core/cli.h"

extern char** environ;

namespace host {

namespace {
bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Starts ffmpeg with `args` (its name first) in a process group of its own,
// with the signals a terminal sends at their defaults; `input`, `output`
// and `errors` become its standard input, output and error when not -1.
int spawnFfmpeg(const std::string& ffmpeg, std::vector<std::string> args, int input, int closeInChild, int output,
                int errors, pid_t& pid) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
  if (closeInChild >= 0) posix_spawn_file_actions_addclose(&actions, closeInChild);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 1);
  if (errors >= 0) posix_spawn_file_actions_adddup2(&actions, errors, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  int rc = posix_spawn(&pid, ffmpeg.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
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
// Waits for a child through interruptions; true when it exited with 0.
bool waitedOk(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Closes the pipe into a child, so that it sees the end of its input, asks
// it to stop first when `stop`, and waits for it; true when it did well (or
// there was none). Both are cleared.
bool endChild(int& fd, int& pid, bool stop) {
  if (fd >= 0) ::close(fd);
  fd = -1;
  if (pid <= 0) return true;
  if (stop) ::kill(pid, SIGTERM);
  bool ok = waitedOk(pid);
  pid = -1;
  return ok;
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
  if (!endsWith(path, ".mp4") && !endsWith(path, ".webm"))
    return "--video wants a file ending in .mp4 or .webm, got '" + shown(path) + "'";
  own_ = std::make_unique<OutputFile>();
  if (std::string err = own_->open(path); !err.empty()) {
    own_.reset();
    return err;
  }
  std::string err = open(*own_, ffmpeg);
  if (!err.empty()) abandon();
  return err;
}

std::string VideoWriter::prepare(OutputFile& target, const std::string& ffmpeg) {
  target_ = &target;
  path_ = target.path();
  if (endsWith(path_, ".mp4")) {
    webm_ = false;
  } else if (endsWith(path_, ".webm")) {
    webm_ = true;
  } else if (!target.inPlace()) {
    return "--video wants a file ending in .mp4 or .webm, got '" + shown(path_) + "'";
  }
  ffmpeg_ = ffmpeg.empty() ? findFfmpeg() : ffmpeg;
  if (ffmpeg_.empty())
    return "--video needs the ffmpeg program, which is not installed (Debian: apt-get install ffmpeg)";
  // The scratch files lie beside the output, on its file system; a device
  // or a pipe has no such place, so they go to TMPDIR.
  scratchDir_.clear();
  if (!target.inPlace()) {
    auto slash = target.writePath().rfind('/');
    scratchDir_ = slash == std::string::npos ? "" : target.writePath().substr(0, slash + 1);
    if (scratchDir_.empty()) scratchDir_ = "./";
  }
  // Joined from pieces, the sound is encoded while the run goes on (the
  // pieces keep the other cores busy; at the end it would stand alone).
  const char* soundEnding = !join_ ? ".wav" : webm_ ? ".webm" : ".m4a";
  if (std::string err = audioScratch_.openScratch(scratchDir_, soundEnding); !err.empty()) return err;
  if (std::string err = metaScratch_.openScratch(scratchDir_, ".txt"); !err.empty()) return err;
  // What ffmpeg has to say goes to a file of its own, and its first line
  // into our one line when it fails.
  if (std::string err = ffmpegLog_.openScratch("", ".log"); !err.empty()) return err;
  if (!join_) {
    audio_.open(audioScratch_, 44100);
    return "";
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("cannot start ffmpeg: ") + std::strerror(errno);
  std::vector<std::string> args = {ffmpeg_, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
                                   "s16le", "-ar",      "44100",        "-ac",       "2",     "-i", "pipe:0"};
  if (webm_)
    args.insert(args.end(), {"-c:a", "libopus", "-b:a", "160k", "-f", "webm"});
  else
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-f", "mp4"});
  args.push_back(audioScratch_.writePath());
  pid_t pid;
  int rc = spawnFfmpeg(ffmpeg_, args, fds[0], fds[1], -1, ffmpegLog_.fd(), pid);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    return std::string("cannot start ffmpeg: ") + std::strerror(rc);
  }
  ::signal(SIGPIPE, SIG_IGN);
  soundPid_ = pid;
  soundPipe_ = fds[1];
  ::fcntl(soundPipe_, F_SETFL, ::fcntl(soundPipe_, F_GETFL) | O_NONBLOCK);
  return "";
}

void VideoWriter::pumpSound(bool all) {
  // The run is faster than the sound's encoder: what it cannot take yet
  // waits here (the whole show's sound is 25 MB), so that the run never
  // waits for it.
  while (soundPipe_ >= 0 && soundSent_ < soundPending_.size() && error_.empty()) {
    ssize_t n = ::write(soundPipe_, soundPending_.data() + soundSent_, soundPending_.size() - soundSent_);
    if (n > 0) {
      soundSent_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (!all) break;
      pollfd p{soundPipe_, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    error_ = "ffmpeg stopped taking the sound of '" + shown(path_) + "'";
  }
  if (soundSent_ == soundPending_.size()) {
    soundPending_.clear();
    soundSent_ = 0;
  } else if (soundSent_ > (std::size_t{1} << 20)) {
    soundPending_.erase(soundPending_.begin(), soundPending_.begin() + static_cast<std::ptrdiff_t>(soundSent_));
    soundSent_ = 0;
  }
}

std::string VideoWriter::finishSound() {
  pumpSound(true);
  if (!endChild(soundPipe_, soundPid_, false)) return "ffmpeg failed while writing the sound of '" + shown(path_) + "'";
  return "";
}

std::vector<std::string> VideoWriter::encoderArgs(const std::string& output, bool singleThread) const {
  char size[32], rate[48];
  std::snprintf(size, sizeof size, "%dx%d", kWidth, kHeight);
  std::snprintf(rate, sizeof rate, "%lld/%lld", static_cast<long long>(kRateNumerator),
                static_cast<long long>(kRateDenominator));
  std::vector<std::string> args = {ffmpeg_, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                                   "-pix_fmt", "rgb24", "-s", size, "-framerate", rate, "-i", "pipe:0",
                                   // The picture is sRGB; as HD it is stored the way players
                                   // assume HD is: BT.709 matrix, limited range, tagged so.
                                   "-vf",
                                   "scale=1280:960:flags=neighbor:out_color_matrix=bt709:out_range=tv,"
                                   "format=yuv420p,setsar=1",
                                   "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                                   "-color_range", "tv"};
  if (webm_) {
    args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-b:v",
                             "0", "-crf", "30", "-pix_fmt", "yuv420p"});
  } else {
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "superfast", "-crf", "18", "-pix_fmt", "yuv420p"});
  }
  // A piece is one of many encoded side by side: one thread each keeps
  // every core busy with none of the waiting between a codec's threads.
  if (singleThread) args.insert(args.end(), {"-threads", "1", "-filter_threads", "1"});
  args.insert(args.end(), {"-f", webm_ ? "webm" : "mp4", output});
  return args;
}

std::string VideoWriter::startEncoder(const std::string& output, bool singleThread, int logFd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("cannot start ffmpeg: ") + std::strerror(errno);
  pid_t pid;
  int rc = spawnFfmpeg(ffmpeg_, encoderArgs(output, singleThread), fds[0], fds[1], -1, logFd, pid);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    return std::string("cannot start ffmpeg: ") + std::strerror(rc);
  }
  pid_ = pid;
  pipeFd_ = fds[1];
  // A whole picture in the pipe at once, not in sixteenths (fewer wake-ups
  // on both sides); where the system allows no such pipe, the usual one.
  ::fcntl(pipeFd_, F_SETPIPE_SZ, 1 << 20);
  ::signal(SIGPIPE, SIG_IGN);  // a dying ffmpeg shows up as a failed write
  frame_.assign(static_cast<std::size_t>(kWidth) * kHeight * 3, 0);
  return "";
}

std::string VideoWriter::open(OutputFile& target, const std::string& ffmpeg) {
  if (std::string err = prepare(target, ffmpeg); !err.empty()) return err;
  if (std::string err = videoScratch_.openScratch(scratchDir_, webm_ ? ".webm" : ".mp4"); !err.empty()) return err;
  return startEncoder(videoScratch_.writePath(), false, ffmpegLog_.fd());
}

std::string VideoWriter::openJoin(OutputFile& target, const std::string& ffmpeg) {
  join_ = true;
  if (std::string err = prepare(target, ffmpeg); !err.empty()) return err;
  return listScratch_.openScratch(scratchDir_, ".txt");
}

void VideoWriter::mark(std::int64_t at) {
  if (!started_) {
    started_ = true;
    start_ = at;
  }
  emitUntil(at);
}

void VideoWriter::addPiece(const std::string& path, std::uint64_t frames) { pieces_.push_back({path, frames}); }

std::string VideoWriter::openPiece(const std::string& path, bool webm, std::int64_t start, std::uint64_t first,
                                   std::uint64_t last, int logFd, const std::string& ffmpeg) {
  path_ = path;
  webm_ = webm;
  ffmpeg_ = ffmpeg;
  started_ = true;
  start_ = start;
  frames_ = first;
  last_ = last;
  return startEncoder(path, true, logFd);
}

std::string VideoWriter::finishPiece(std::int64_t end) {
  if (end != INT64_MAX) emitUntil(end + 1);
  if (!endChild(pipeFd_, pid_, false) && error_.empty()) error_ = "ffmpeg failed while writing '" + shown(path_) + "'";
  return error_;
}

std::string VideoWriter::ffmpegSays() const {
  if (ffmpegLog_.writePath().empty()) return "";
  std::FILE* f = std::fopen(ffmpegLog_.writePath().c_str(), "r");
  if (!f) return "";
  char line[512];
  std::string first;
  while (first.empty() && std::fgets(line, sizeof line, f)) {
    first = line;
    while (!first.empty() && (first.back() == '\n' || first.back() == '\r' || first.back() == ' ')) first.pop_back();
  }
  std::fclose(f);
  // One line of plain text, long enough for the reason at its end.
  std::string out;
  for (unsigned char c : first.substr(0, 200)) out.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
  return out;
}

void VideoWriter::emitUntil(std::int64_t t) {
  // File frame k shows what was on screen at start + k / rate.
  while (frames_ < last_) {
    if (start_ + frameTime(frames_) >= t) return;
    if (pipeFd_ >= 0 && error_.empty()) {
      std::size_t done = 0;
      while (done < frame_.size()) {
        ssize_t n = ::write(pipeFd_, frame_.data() + done, frame_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          error_ = "ffmpeg stopped taking the frames of '" + shown(path_) + "'";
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

std::string VideoWriter::writeJoinList() {
  std::uint64_t covered = 0;
  std::string text = "ffconcat version 1.0\n";
  for (const Piece& p : pieces_) {
    std::string path = p.path;
    if (path.empty() || path[0] != '/') {
      // The list's names are taken from the list's own folder.
      char cwd[4096];
      if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
    std::string quoted;
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    char length[64];
    std::snprintf(length, sizeof length, "%.9f", static_cast<double>(p.frames) * kRateDenominator / kRateNumerator);
    text += "file '" + quoted + "'\nduration " + length + "\n";
    covered += p.frames;
  }
  if (covered != frames_)
    return "the pieces of '" + shown(path_) + "' hold " + std::to_string(covered) + " frames, not " +
           std::to_string(frames_);
  listScratch_.write(text.data(), text.size());
  listScratch_.flush();
  if (listScratch_.failed())
    return "cannot write the list of pieces for '" + shown(path_) + "': " + std::strerror(listScratch_.errorNumber());
  return "";
}

std::string VideoWriter::writeMetadata() {
  // File time 0 is the first picture; milliseconds, the chapters' usual base.
  auto ms = [this](std::int64_t at) { return std::max<std::int64_t>(0, (at - start_) / 1'000'000'000); };
  const std::int64_t end = frameTime(frames_) / 1'000'000'000;
  std::string text = ";FFMETADATA1\ntitle=" + metadataValue(title_) + "\n";
  for (std::size_t i = 0; i < chapters_.size(); ++i) {
    // The first chapter opens the file: what comes before the first step
    // (the DOS prompt) belongs to it.
    std::int64_t from = i == 0 ? 0 : ms(chapters_[i].at);
    std::int64_t to = i + 1 < chapters_.size() ? ms(chapters_[i + 1].at) : end;
    // One that ended before the first picture, or an empty one, is no
    // chapter of the file.
    if (to <= from || from >= end) continue;
    char line[160];
    std::snprintf(line, sizeof line,
                  "[CHAPTER]\nTIMEBASE=1/1000\nSTART=%lld\nEND=%lld\ntitle=", static_cast<long long>(from),
                  static_cast<long long>(std::min(to, end)));
    text += line + metadataValue(chapters_[i].title) + "\n";
  }
  metaScratch_.write(text.data(), text.size());
  metaScratch_.flush();
  if (metaScratch_.failed())
    return "cannot write the chapters for '" + shown(path_) + "': " + std::strerror(metaScratch_.errorNumber());
  return "";
}

void VideoWriter::audio(const std::int16_t* samples, std::size_t count) {
  if (soundPipe_ >= 0) {
    if (error_.empty() && count > 0) {
      const char* data = reinterpret_cast<const char*>(samples);
      soundPending_.insert(soundPending_.end(), data, data + count * sizeof(std::int16_t));
    }
    pumpSound(false);
    return;
  }
  if (!audio_.isOpen() || count == 0) return;
  audio_.write(samples, count);
}

std::string VideoWriter::runFfmpeg(const std::vector<std::string>& args, int output) {
  std::vector<std::string> full = {ffmpeg_, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  full.insert(full.end(), args.begin(), args.end());
  pid_t pid;
  int rc = spawnFfmpeg(ffmpeg_, full, -1, -1, output, ffmpegLog_.fd(), pid);
  if (rc != 0) return std::string("cannot start ffmpeg: ") + std::strerror(rc);
  if (!waitedOk(pid)) return "ffmpeg failed while writing '" + shown(path_) + "'";
  return "";
}

std::string VideoWriter::finish(std::int64_t end) {
  if (started_) emitUntil(end + 1);
  if (!endChild(pipeFd_, pid_, false) && error_.empty()) error_ = "ffmpeg failed while writing '" + shown(path_) + "'";
  if (audio_.isOpen()) {
    if (!audio_.close().empty() && error_.empty())
      error_ = "cannot write the sound for '" + shown(path_) + "': " + std::strerror(audioScratch_.errorNumber());
  }
  if (std::string err = finishSound(); !err.empty() && error_.empty()) error_ = err;
  if (error_.empty() && target_) error_ = writeMetadata();
  if (error_.empty() && join_) error_ = writeJoinList();
  if (error_.empty() && target_) {
    // The pieces are joined by ffmpeg's concat reader, each given its exact
    // length so that a piece ending in repeated pictures keeps their time.
    std::vector<std::string> video = {"-i", videoScratch_.writePath()};
    if (join_) video = {"-f", "concat", "-safe", "0", "-i", listScratch_.writePath()};
    std::vector<std::string> mux = video;
    mux.insert(mux.end(), {"-i", audioScratch_.writePath(), "-f", "ffmetadata", "-i", metaScratch_.writePath(), "-map",
                           "0:v", "-map", "1:a", "-map_metadata", "2", "-map_chapters", "2", "-c:v", "copy"});
    if (join_)
      mux.insert(mux.end(), {"-c:a", "copy", "-f", webm_ ? "webm" : "mp4"});
    else if (webm_)
      mux.insert(mux.end(), {"-c:a", "libopus", "-b:a", "160k", "-f", "webm"});
    else
      mux.insert(mux.end(), {"-c:a", "aac", "-b:a", "192k", "-f", "mp4"});
    if (target_->inPlace()) {
      // A stream: ffmpeg writes to the descriptor, and an MP4 in fragments
      // needs no going back.
      if (!webm_) mux.insert(mux.end(), {"-movflags", "frag_keyframe+empty_moov"});
      target_->flush();
      mux.push_back("pipe:1");
      error_ = runFfmpeg(mux, target_->fd());
    } else {
      if (!webm_) mux.insert(mux.end(), {"-movflags", "+faststart"});
      mux.push_back(target_->writePath());
      error_ = runFfmpeg(mux, -1);
    }
  }
  if (error_.empty() && own_) error_ = own_->commit();
  std::string e = error_;
  if (!e.empty()) {
    if (std::string said = ffmpegSays(); !said.empty()) e += " (ffmpeg: " + said + ")";
  }
  abandon();
  return e;
}

void VideoWriter::abandon() {
  endChild(pipeFd_, pid_, true);
  endChild(soundPipe_, soundPid_, true);
  if (audio_.isOpen()) audio_.close();
  videoScratch_.abandon();
  listScratch_.abandon();
  audioScratch_.abandon();
  metaScratch_.abandon();
  ffmpegLog_.abandon();
  if (own_) own_->abandon();
  own_.reset();
}

}  // namespace host
