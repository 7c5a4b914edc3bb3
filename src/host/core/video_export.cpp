#include "host/core/video_export.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "host/core/cli.h"
#include "host/core/frame_hashes.h"
#include "host/core/signals.h"

namespace host {

// What the run and its pieces share: a page of memory mapped before the
// first fork.
struct VideoExport::Shared {
  static constexpr std::size_t kEncoders = 2048;
  std::atomic<std::int64_t> runAt{-1};              // where the run itself is
  std::atomic<std::uint64_t> cutFrame{UINT64_MAX};  // no piece goes past it
  std::atomic<std::uint64_t> framesDone{0};         // frames handed to the encoders
  std::atomic<int> abort{0};                        // give up, leave nothing
  std::atomic<pid_t> encoder[kEncoders];            // each piece's ffmpeg while it runs
};

namespace {
void pause(long micros) {
  timespec ts{0, micros * 1000};
  ::nanosleep(&ts, nullptr);
}

}  // namespace

std::uint64_t VideoExport::pieceFirst(std::size_t k) {
  // Pieces get shorter towards the end, so that the cores run out of work
  // together: each a share of what is left (half a core's), long enough
  // that its encoder's start and first key frame cost little, short enough
  // that a signal waits little for the pieces under way.
  while (firsts_.size() <= k) {
    std::uint64_t first = firsts_.empty() ? 0 : firsts_.back();
    if (firsts_.empty()) {
      firsts_.push_back(0);
      continue;
    }
    std::uint64_t left = totalFrames_ > first ? totalFrames_ - first : 0;
    std::uint64_t length = fixedPieceFrames_;
    if (!length) length = std::clamp<std::uint64_t>((left + 2 * workers_ - 1) / (2 * workers_), 105, 350);
    firsts_.push_back(first + length);
  }
  return firsts_[k];
}

std::string VideoExport::open(OutputFile& file, machine::Time total, int workers) {
  total_ = machine::secondsFromPicos(total);
  totalAt_ = total;
  path_ = file.path();
  terminal_ = isatty(fileno(stderr));
  start_ = std::chrono::steady_clock::now();
  // SHOW386_VIDEO_WORKERS and SHOW386_VIDEO_PIECE_FRAMES set the split by
  // hand (measurements, tests).
  if (workers > 1)
    if (std::uint64_t n = environmentNumber("SHOW386_VIDEO_WORKERS"))
      workers = static_cast<int>(std::min<std::uint64_t>(n, 256));
  workers_ = std::max(1, workers);
  if (workers_ == 1) return writer_.open(file);
  if (std::string err = writer_.openJoin(file); !err.empty()) return err;
  void* page = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return std::string("cannot share memory with the video's encoders: ") + std::strerror(errno);
  shared_ = new (page) Shared;
  return "";
}

void VideoExport::sound(ShowRun&, const std::vector<std::int16_t>& samples) {
  if (!inPiece_) writer_.audio(samples.data(), samples.size());
}

void VideoExport::console(ShowRun&, std::string_view text) {
  // The console listener comes after this one: the bar is out of the way
  // before the text lands, and comes back below it.
  if (inPiece_ || !consoleOnTerminal_ || text.empty()) return;
  eraseBar();
  consoleLineOpen_ = text.back() != '\n';
}

double VideoExport::done() const {
  if (workers_ == 1 || !shared_) return total_ > 0 ? shown_ / total_ : 0.0;
  return totalFrames_ ? static_cast<double>(shared_->framesDone.load(std::memory_order_relaxed)) / totalFrames_ : 0.0;
}

void VideoExport::refresh(ShowRun& run) {
  if (inPiece_) return pieceRefresh(run);
  machine::Machine& m = run.machine();
  if (workers_ == 1) {
    m.vga().scanOut(picture_);
    writer_.picture(m.now(), picture_);
    shown_ = machine::secondsFromPicos(m.now());
    progress(done(), false);
    return;
  }
  refreshPieces(run);
  if (!inPiece_) progress(done(), false);
}

void VideoExport::refreshPieces(ShowRun& run) {
  machine::Machine& m = run.machine();
  const std::int64_t now = m.now();
  // The picture of this refresh and of the one before: a piece that begins
  // between them opens with the one before.
  std::swap(picture_, previous_);
  previousAt_ = lastAt_;
  m.vga().scanOut(picture_);
  lastAt_ = now;
  if (!writer_.started()) {
    writer_.mark(now);
    __int128 span = static_cast<__int128>(std::max<std::int64_t>(0, totalAt_ - now) + 1) * VideoWriter::kRateNumerator;
    __int128 unit = static_cast<__int128>(VideoWriter::kRateDenominator) * 1'000'000'000'000LL;
    totalFrames_ = static_cast<std::uint64_t>((span + unit - 1) / unit);
    fixedPieceFrames_ = environmentNumber("SHOW386_VIDEO_PIECE_FRAMES");
  }
  writer_.mark(now);
  if (tail_) {
    tail_->picture(now, picture_);
    shared_->runAt.store(now, std::memory_order_release);
    return;
  }
  if (!cut_ && terminationSignal()) return cutHere(now);
  // A piece begins at the first refresh after its first frame.
  while (workerError_.empty() && writer_.start() + VideoWriter::frameTime(pieceFirst(nextPiece_)) < now &&
         nextPiece_ + 1 < Shared::kEncoders) {
    if (!waitForWorkers(static_cast<std::size_t>(workers_ - 1), true)) return cutHere(now);
    if (forkPiece(run, nextPiece_)) return;  // this is the piece's process now
    ++nextPiece_;
  }
  shared_->runAt.store(now, std::memory_order_release);
}

void VideoExport::cutHere(std::int64_t now) {
  // The pieces under way end where the run is; from here on the run, which
  // goes on as the signal has it, writes the rest itself.
  cut_ = true;
  std::uint64_t cut = writer_.framesWritten();  // the first frame at or after now
  shared_->cutFrame.store(cut, std::memory_order_release);
  shared_->runAt.store(now, std::memory_order_release);
  startTail(std::min(forkedUpTo_, cut));
  if (tail_) tail_->picture(now, picture_);
}

void VideoExport::startTail(std::uint64_t first) {
  tailFile_ = std::make_unique<OutputFile>();
  if (std::string err = tailFile_->openScratch(writer_.scratchDir(), writer_.webm() ? ".webm" : ".mp4"); !err.empty()) {
    workerError_ = err;
    tailFile_.reset();
    return;
  }
  tail_ = std::make_unique<VideoWriter>();
  tailFirst_ = first;
  if (std::string err = tail_->openPiece(tailFile_->writePath(), writer_.webm(), writer_.start(), first, UINT64_MAX,
                                         writer_.logFd(), writer_.ffmpegPath());
      !err.empty()) {
    workerError_ = err;
    return;
  }
  if (previousAt_ >= 0) tail_->picture(previousAt_, previous_);
}

bool VideoExport::waitForWorkers(std::size_t atMost, bool watchSignals) {
  for (;;) {
    for (std::size_t i = 0; i < running_.size();) {
      int status = 0;
      pid_t r = ::waitpid(running_[i], &status, WNOHANG);
      if (r == 0 || (r < 0 && errno == EINTR)) {
        ++i;
        continue;
      }
      if (r > 0 && (!WIFEXITED(status) || WEXITSTATUS(status) != 0) && workerError_.empty())
        workerError_ = "ffmpeg failed while writing '" + shown(path_) + "'";
      running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (running_.size() <= atMost) return true;
    if (watchSignals && terminationSignal()) return false;
    writer_.pumpSound(false);
    progress(done(), false);
    pause(2000);
  }
}

bool VideoExport::forkPiece(ShowRun& run, std::size_t k) {
  auto file = std::make_unique<OutputFile>();
  if (std::string err = file->openScratch(writer_.scratchDir(), writer_.webm() ? ".webm" : ".mp4"); !err.empty()) {
    workerError_ = err;
    return false;
  }
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    workerError_ = std::string("cannot start an encoder for '") + shown(path_) + "': " + std::strerror(errno);
    return false;
  }
  if (pid > 0) {
    running_.push_back(pid);
    pieceFiles_.push_back(std::move(file));
    forkedUpTo_ = pieceFirst(k + 1);
    return false;
  }
  // The piece's process: the same run from here, with this listener alone.
  // The file is the parent's to remove.
  std::string piecePath = file->writePath();
  (void)file.release();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);
  inPiece_ = true;
  barShown_ = false;
  pieceIndex_ = k;
  pieceReported_ = pieceFirst(k);
  run.listenOnly(*this);
  if (!piece_
           .openPiece(piecePath, writer_.webm(), writer_.start(), pieceFirst(k), pieceFirst(k + 1), writer_.logFd(),
                      writer_.ffmpegPath())
           .empty())
    ::_exit(1);
  shared_->encoder[k].store(piece_.encoderPid(), std::memory_order_release);
  piece_.endPieceAt(shared_->cutFrame.load(std::memory_order_acquire));
  piece_.picture(previousAt_, previous_);
  piece_.picture(lastAt_, picture_);
  reportPiece();
  if (piece_.pieceComplete()) endPiece(INT64_MAX);
  return true;
}

void VideoExport::reportPiece() {
  std::uint64_t n = piece_.framesWritten();
  if (n > pieceReported_) shared_->framesDone.fetch_add(n - pieceReported_, std::memory_order_relaxed);
  pieceReported_ = n;
}

void VideoExport::pieceRefresh(ShowRun& run) {
  machine::Machine& m = run.machine();
  const std::int64_t now = m.now();
  // Never ahead of the run: a signal there may still end this piece sooner.
  while (shared_->runAt.load(std::memory_order_acquire) < now) {
    if (shared_->abort.load()) endPiece(INT64_MAX);
    pause(100);
  }
  if (shared_->abort.load()) endPiece(INT64_MAX);
  piece_.endPieceAt(shared_->cutFrame.load(std::memory_order_acquire));
  m.vga().scanOut(picture_);
  piece_.picture(now, picture_);
  reportPiece();
  if (piece_.pieceComplete()) endPiece(INT64_MAX);
}

void VideoExport::finished(ShowRun&, const RunResult& result) {
  if (!inPiece_) return;
  while (shared_->runAt.load(std::memory_order_acquire) < result.end && !shared_->abort.load()) pause(100);
  piece_.endPieceAt(shared_->cutFrame.load(std::memory_order_acquire));
  endPiece(result.end);
}

void VideoExport::endPiece(std::int64_t end) {
  if (shared_->abort.load()) {
    piece_.abandon();
  } else {
    std::string err = piece_.finishPiece(end);
    reportPiece();
    shared_->encoder[pieceIndex_].store(0);
    if (!err.empty()) ::_exit(1);
  }
  shared_->encoder[pieceIndex_].store(0);
  ::_exit(0);
}

std::string VideoExport::finish(ShowRun& run) {
  const std::int64_t end = run.machine().now();
  shown_ = machine::secondsFromPicos(end);
  if (workers_ > 1 && shared_) {
    if (writer_.started()) writer_.mark(end + 1);
    const std::uint64_t total = writer_.framesWritten();
    totalFrames_ = total;
    // The pieces may go to the run's end; what no piece took, the run
    // writes itself.
    shared_->runAt.store(INT64_MAX, std::memory_order_release);
    if (!tail_ && forkedUpTo_ < total && workerError_.empty()) {
      startTail(forkedUpTo_);
      if (tail_) tail_->picture(lastAt_, picture_);
    }
    if (tail_) {
      std::string err = tail_->finishPiece(end);
      if (!err.empty() && workerError_.empty()) workerError_ = err;
      shared_->framesDone.fetch_add(total > tailFirst_ ? total - tailFirst_ : 0);
    }
    waitForWorkers(0, false);
    if (!workerError_.empty()) {
      std::string e = workerError_;
      if (std::string said = writer_.ffmpegSays(); !said.empty()) e += " (ffmpeg: " + said + ")";
      abandon();
      return e;
    }
    const std::uint64_t cut = shared_->cutFrame.load();
    for (std::size_t k = 0; k < pieceFiles_.size(); ++k) {
      std::uint64_t to = std::min({pieceFirst(k + 1), cut, total});
      if (to > pieceFirst(k)) writer_.addPiece(pieceFiles_[k]->writePath(), to - pieceFirst(k));
    }
    if (tail_ && total > tailFirst_) writer_.addPiece(tailFile_->writePath(), total - tailFirst_);
  }
  if (terminal_) progress(1.0, true);
  std::string err = writer_.finish(end);
  wall_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  eraseBar();
  releasePieces();
  return err;
}

void VideoExport::releasePieces() {
  if (shared_ && !running_.empty()) {
    // Every encoder stopped and every piece's process gone before their
    // files are removed, so that none is made again behind us.
    shared_->abort.store(1);
    for (auto& e : shared_->encoder)
      if (pid_t p = e.load()) ::kill(p, SIGKILL);
    for (pid_t p : running_) {
      int status;
      while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
      }
    }
    running_.clear();
  }
  if (tail_) tail_->abandon();
  tail_.reset();
  if (tailFile_) tailFile_->abandon();
  tailFile_.reset();
  for (auto& f : pieceFiles_) f->abandon();
  pieceFiles_.clear();
  if (shared_) {
    shared_->~Shared();
    ::munmap(shared_, sizeof(Shared));
    shared_ = nullptr;
  }
}

void VideoExport::abandon() {
  if (inPiece_) return;
  releasePieces();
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
  if (!barShown_ || inPiece_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  barShown_ = false;
}

void VideoExport::progress(double part, bool force) {
  if (inPiece_ || !terminal_ || total_ <= 0) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < std::chrono::milliseconds(200)) return;
  lastDraw_ = now;
  if (consoleLineOpen_ && consoleOnTerminal_) {
    // The DOS cursor is still on its line: the bar goes below it.
    std::fputc('\n', stdout);
    std::fflush(stdout);
    consoleLineOpen_ = false;
  }
  part = std::clamp(part, 0.0, 1.0);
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
