#include "host/core/frame_hashes.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>

#include "host/core/cli.h"
#include "host/core/picture_io.h"
#include "host/core/signals.h"

namespace host {

int coresAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

std::uint64_t environmentNumber(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return 0;
  char* end = nullptr;
  unsigned long long n = std::strtoull(v, &end, 10);
  return end && *end == 0 ? n : 0;
}

// What a piece shares with the run: a mapping made before the fork, the
// slots of its refreshes after this header.
struct FrameHashes::Shared {
  std::atomic<std::uint64_t> done{0};   // slots filled, in order
  std::atomic<std::uint64_t> limit{0};  // the piece ends here (a signal may lower it)
  std::atomic<int> leaving{0};          // the piece is done and exits
  struct Slot {
    machine::Time at;  // the piece's time of the refresh, checked against the run's
    std::uint64_t hash;
  };
  Slot* slots() { return reinterpret_cast<Slot*>(this + 1); }
};

namespace {
void pause(long micros) {
  timespec ts{0, micros * 1000};
  ::nanosleep(&ts, nullptr);
}

// The hash of the picture a Vga, or a scan copy of one, scans out.
template <typename Source>
std::uint64_t hashOf(const Source& source) {
  PictureHasher hasher;
  source.scanOut(hasher);
  return hasher.finish();
}
}  // namespace

// The one listener of a piece's process. The process has cores of its own
// to spare: its main thread runs the machine and keeps a copy of the display
// at each refresh whose picture changed; threads scan the copies out and
// hash them, and the hashes are handed to the run in order.
class FrameHashes::PieceListener : public RunListener {
 public:
  PieceListener(Shared* shared, int threads) : shared_(shared), copies_(threads > 0 ? threads + 2 : 0) {
    for (Copy& c : copies_) free_.push_back(&c);
    for (int i = 0; i < threads; ++i) std::thread([this] { hashCopies(); }).detach();
  }

  void refresh(ShowRun& run) override {
    if (taken_ >= shared_->limit.load(std::memory_order_acquire)) leave();
    const machine::Vga& vga = run.machine().vga();
    const std::uint64_t slot = taken_++;
    shared_->slots()[slot].at = run.machine().now();
    // Nothing the picture depends on has changed: the same picture, the
    // same hash.
    const std::uint64_t generation = vga.pictureGeneration();
    const bool changed = slot == 0 || generation != generation_;
    generation_ = generation;
    if (copies_.empty()) {
      if (changed) hash_ = hashOf(vga);
      shared_->slots()[slot].hash = hash_;
      shared_->done.store(slot + 1, std::memory_order_release);
    } else {
      Copy* copy = nullptr;
      std::unique_lock lock(mutex_);
      if (changed) {
        roomFor_.wait(lock, [this] { return !free_.empty(); });
        copy = free_.back();
        free_.pop_back();
        lock.unlock();
        copy->take(vga);
        lock.lock();
      }
      jobs_.push_back({slot, copy, copy == nullptr, 0});
      if (copy) {
        toHash_.push_back(&jobs_.back());
        work_.notify_one();
      }
      publish();
    }
    if (taken_ >= shared_->limit.load(std::memory_order_acquire)) leave();
  }
  // The run ended inside the piece (--until, the program's exit).
  void finished(ShowRun&, const RunResult&) override { leave(); }

 private:
  // What the picture is made of (a fifth of a whole Vga for a 256-colour
  // picture), to scan out away from the machine.
  struct Copy {
    machine::ScanCopy scan;
    void take(const machine::Vga& v) { v.copyForScan(scan); }
  };
  struct Job {
    std::uint64_t slot;
    Copy* copy;  // null: the picture of the slot before
    bool ready;
    std::uint64_t hash;
  };

  void hashCopies() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return !toHash_.empty(); });
      Job* job = toHash_.front();
      toHash_.pop_front();
      lock.unlock();
      std::uint64_t hash = hashOf(job->copy->scan);
      lock.lock();
      job->hash = hash;
      job->ready = true;
      free_.push_back(job->copy);
      roomFor_.notify_one();
      publish();
    }
  }

  // With the lock held: hands the run the slots known so far, in order.
  void publish() {
    std::uint64_t done = published_;
    while (!jobs_.empty() && jobs_.front().ready) {
      const Job& j = jobs_.front();
      if (j.copy) hash_ = j.hash;
      shared_->slots()[j.slot].hash = hash_;
      done = j.slot + 1;
      jobs_.pop_front();
    }
    if (done != published_) shared_->done.store(published_ = done, std::memory_order_release);
    if (jobs_.empty()) idle_.notify_all();
  }

  // No destructors, no stdio: everything the process holds is the run's.
  [[noreturn]] void leave() {
    if (!copies_.empty()) {
      std::unique_lock lock(mutex_);
      idle_.wait(lock, [this] { return jobs_.empty(); });
    }
    shared_->leaving.store(1, std::memory_order_release);
    ::_exit(0);
  }

  Shared* shared_;
  std::uint64_t taken_ = 0;  // refreshes seen
  std::uint64_t generation_ = 0;
  std::uint64_t hash_ = 0;  // the last handed over (main thread: the last taken inline)
  std::mutex mutex_;
  std::condition_variable work_, roomFor_, idle_;
  std::vector<Copy> copies_;
  std::vector<Copy*> free_;
  std::deque<Job> jobs_;     // oldest first; references stay valid at both ends
  std::deque<Job*> toHash_;  // changed pictures no thread has taken yet
  std::uint64_t published_ = 0;
};

FrameHashes::~FrameHashes() { stopAll(); }

void FrameHashes::open(OutputFile& file, int workers, machine::Time expectedEnd) {
  file_ = &file;
  // SHOW386_HASH_WORKERS and SHOW386_HASH_PIECE_FRAMES set the split by
  // hand (measurements, tests); 1 worker is the run alone.
  bool byHand = false;
  if (workers > 0)
    if (std::uint64_t n = environmentNumber("SHOW386_HASH_WORKERS")) {
      workers = static_cast<int>(std::min<std::uint64_t>(n, 256));
      byHand = true;
    }
  workers_ = std::max(0, workers - 1);
  // Threads beside the machine in each piece's process where the cores
  // allow (SHOW386_HASH_THREADS: by hand, 0 for none). A piece's hashing
  // is what holds it up, not its machine: from eight cores on, half as
  // many pieces at once with four threads each (15 cores: 7 pieces, the
  // last ones done sooner) beat a piece a core with two (1.30 against
  // 1.47x the plain run, medians of eleven, same minutes).
  hashThreads_ = workers >= 8 ? 4 : workers >= 4 ? 1 : 0;
  if (workers >= 8 && !byHand) workers_ = workers / 2;
  if (const char* t = std::getenv("SHOW386_HASH_THREADS"); t && *t)
    hashThreads_ = static_cast<int>(std::min<std::uint64_t>(environmentNumber("SHOW386_HASH_THREADS"), 8));
  fixedLength_ = environmentNumber("SHOW386_HASH_PIECE_FRAMES");
  expectedEnd_ = expectedEnd;
}

std::uint64_t FrameHashes::pieceLength(ShowRun& run) const {
  if (fixedLength_) return fixedLength_;
  // A piece takes its process two to three times as long as the run takes
  // over the same refreshes, so where the end is known the pieces are a
  // third of what is left, and the last ones finish soon after the run.
  // Each fork costs the run a millisecond or two (its memory becomes
  // copy-on-write), hence the bounds.
  constexpr std::uint64_t kShortest = 150, kLongest = 1000;
  machine::Machine& m = run.machine();
  if (expectedEnd_ == machine::kNever) return kLongest;
  const machine::Time now = m.now();
  const std::uint64_t left =
      expectedEnd_ > now ? static_cast<std::uint64_t>((expectedEnd_ - now) / m.vga().framePeriod()) : 0;
  return std::clamp<std::uint64_t>(left / 3, kShortest, kLongest);
}

FrameHashes::Take FrameHashes::take(ShowRun& run) {
  const std::uint64_t i = index_++;
  const machine::Time now = run.machine().now();
  if (!error_.empty()) throw StopRun{};
  // From the refresh a signal is seen at, the run may differ from the
  // copies: their hashes from here on are not used.
  if (!cut_ && terminationSignal()) cut();
  Take t = Take::Inline;
  if (i < coveredTo_) {
    t = Take::Piece;
  } else if (workers_ > 0 && !cut_) {
    int running = 0;
    for (const auto& p : pieces_)
      if (!p->reaped && !p->shared->leaving.load(std::memory_order_relaxed)) ++running;
    if (running < workers_) {
      bool child = false;
      if (forkPiece(run, pieceLength(run), child)) {
        if (child) return Take::Child;
        t = Take::Piece;
      }
    }
  }
  lines_.push_back({now, 0, t == Take::Piece ? pieces_.back().get() : nullptr});
  if (t == Take::Piece) {
    if (!drain() && ++sinceCheck_ >= 64) {
      // A piece that holds the lines up may have died.
      sinceCheck_ = 0;
      checkFront(false);
      if (!error_.empty()) throw StopRun{};
    }
  }
  return t;
}

void FrameHashes::hashInline(ShowRun& run, const machine::Picture* scanned) {
  const machine::Vga& vga = run.machine().vga();
  // Nothing the picture depends on has changed: the same picture, the same
  // hash.
  std::uint64_t generation = vga.pictureGeneration();
  if (!haveHash_ || generation != hashGeneration_) {
    hash_ = scanned ? pictureHash(*scanned) : hashOf(vga);
    hashGeneration_ = generation;
    haveHash_ = true;
  }
  lines_.back().hash = hash_;
  drain();
}

bool FrameHashes::forkPiece(ShowRun& run, std::uint64_t count, bool& child) {
  auto piece = std::make_unique<Piece>();
  piece->first = index_ - 1;
  piece->count = count;
  piece->bytes = sizeof(Shared) + count * sizeof(Shared::Slot);
  void* page = ::mmap(nullptr, piece->bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return false;
  piece->shared = new (page) Shared;
  piece->shared->limit.store(count);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    // No more processes: the run hashes the rest itself.
    release(*piece);
    workers_ = 0;
    return false;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    // The run answers the signals (and drops what a piece took after one).
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &ignore, nullptr);
    auto* listener = new PieceListener(piece->shared, hashThreads_);  // lives as long as the process
    run.listenOnly(*listener);
    listener->refresh(run);
    child = true;
    return true;
  }
  piece->pid = pid;
  coveredTo_ = piece->first + count;
  pieces_.push_back(std::move(piece));
  return true;
}

void FrameHashes::cut() {
  cut_ = true;
  const std::uint64_t at = index_ - 1;
  for (auto& p : pieces_) {
    if (p->first + p->count <= at) continue;
    p->count = at - p->first;
    if (p->shared) p->shared->limit.store(p->count, std::memory_order_release);
  }
  coveredTo_ = std::min(coveredTo_, at);
}

bool FrameHashes::drain() {
  while (!lines_.empty()) {
    Line& l = lines_.front();
    if (Piece* p = l.piece) {
      const std::uint64_t slot = written_ - p->first;
      if (slot >= p->shared->done.load(std::memory_order_acquire)) return false;
      const Shared::Slot& s = p->shared->slots()[slot];
      if (s.at != l.at) {
        error_ = "frame hashes for '" + shown(file_->path()) + "': the process hashing refresh " +
                 std::to_string(written_) + " was at " + secondsText(s.at) + ", the run at " + secondsText(l.at);
        stopAll();
        return false;
      }
      l.hash = s.hash;
    }
    write(written_, l.at, l.hash);
    ++written_;
    lines_.pop_front();
  }
  // Pieces whose lines are all written go once their processes are gone.
  while (!pieces_.empty()) {
    Piece& p = *pieces_.front();
    if (written_ < p.first + p.count || !reap(p, false)) break;
    release(p);
    pieces_.pop_front();
  }
  return true;
}

bool FrameHashes::reap(Piece& p, bool wait) {
  if (p.reaped) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(p.pid, &status, wait ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  p.reaped = true;
  p.status = r > 0 ? status : 0;
  return true;
}

void FrameHashes::checkFront(bool wait) {
  if (lines_.empty() || !lines_.front().piece) return;
  Piece& p = *lines_.front().piece;
  if (!reap(p, wait)) return;
  // Gone: what it left is all there will be.
  if (p.shared->done.load(std::memory_order_acquire) >= written_ - p.first + 1) return;
  std::string how = WIFSIGNALED(p.status) ? std::string("was killed by signal ") + std::to_string(WTERMSIG(p.status))
                    : WIFEXITED(p.status) && WEXITSTATUS(p.status) != 0
                        ? "exited with status " + std::to_string(WEXITSTATUS(p.status))
                        : std::string("ended early");
  error_ = "frame hashes for '" + shown(file_->path()) + "': the process hashing refreshes " + std::to_string(p.first) +
           " to " + std::to_string(p.first + p.count - 1) + " " + how;
  stopAll();
}

void FrameHashes::finish() {
  if (!file_) return;
  while (error_.empty() && !drain()) {
    checkFront(false);
    pause(50);
  }
  // Every piece has given its last line (or the file has failed): what is
  // left is processes on their way out.
  stopAll();
}

void FrameHashes::release(Piece& p) {
  if (p.shared) {
    p.shared->~Shared();
    ::munmap(p.shared, p.bytes);
    p.shared = nullptr;
  }
}

void FrameHashes::stopAll() {
  for (auto& p : pieces_) {
    if (!p->reaped && p->pid > 0) {
      if (!p->shared || !p->shared->leaving.load()) ::kill(p->pid, SIGKILL);
      reap(*p, true);
    }
    release(*p);
  }
  pieces_.clear();
  if (!error_.empty()) lines_.clear();
}

void FrameHashes::write(std::uint64_t index, machine::Time at, std::uint64_t hash) {
  char line[80];
  int n =
      std::snprintf(line, sizeof line, "%" PRIu64 " %.6f %016" PRIx64 "\n", index, machine::secondsFromPicos(at), hash);
  file_->write(line, static_cast<std::size_t>(n));
}

}  // namespace host
