#pragma once
// The frame-hash file: one line per refresh, "index time hash".
//
// Scanning a picture out and hashing it costs about twice what the machine
// spends on a refresh, so with cores to spare a headless run leaves the
// hashing to copies of itself. The run is deterministic (every key is
// scheduled before it starts): at the first refresh of a piece the run
// forks, and the copy, listening to nothing else, hashes the piece's
// refreshes into memory it shares with the run and exits at the piece's
// end. The run goes on without scanning out and writes the lines in order as
// the pieces fill in, each with the run's own time of that refresh.
//
// A termination signal changes the run from the refresh it is seen at (the
// signal watch presses ESC after the outputs have had that refresh), so the
// pieces' hashes from that refresh on are dropped and the run hashes the
// rest itself. A piece that dies fails the file.
#include <sys/types.h>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/core/output_file.h"
#include "host/core/run.h"

namespace host {

// The cores this process may run on.
int coresAvailable();
// A whole decimal number from the environment, or 0 (unset, empty, not a
// number): the hand settings of measurements and tests.
std::uint64_t environmentNumber(const char* name);

class FrameHashes {
 public:
  FrameHashes() = default;
  ~FrameHashes();  // stops the pieces still running
  FrameHashes(const FrameHashes&) = delete;
  FrameHashes& operator=(const FrameHashes&) = delete;

  // Lines go to `file`. `workers`: processes that may hash at once, the
  // run included (1: the run hashes every refresh itself; 0: the same, and
  // no setting changes it: the run's input is not known before it comes).
  // `expectedEnd`: where the run should end, as far as is known before it
  // starts (machine::kNever when not), so that the pieces get shorter
  // towards it.
  void open(OutputFile& file, int workers, machine::Time expectedEnd);
  bool isOpen() const { return file_ != nullptr; }

  enum class Take {
    Inline,  // hash this refresh now (hashInline)
    Piece,   // a piece has it
    Child,   // this process has just become a piece's: return at once
  };
  // At every refresh, before anything is scanned out.
  Take take(ShowRun& run);
  // The hash of this refresh, from `scanned` when the caller has the
  // picture already, else scanned out here.
  void hashInline(ShowRun& run, const machine::Picture* scanned);

  // The run ended: waits for the pieces and writes the last lines.
  void finish();
  // A piece that died or went its own way, as one line, or "".
  const std::string& error() const { return error_; }

 private:
  struct Shared;
  struct Piece {
    pid_t pid = -1;
    std::uint64_t first = 0;  // its first refresh
    std::uint64_t count = 0;  // refreshes it hashes
    Shared* shared = nullptr;
    std::size_t bytes = 0;
    bool reaped = false;
    int status = 0;
  };
  struct Line {
    machine::Time at;
    std::uint64_t hash;
    Piece* piece;  // null: hashed by the run
  };
  class PieceListener;

  bool forkPiece(ShowRun& run, std::uint64_t count, bool& child);
  std::uint64_t pieceLength(ShowRun& run) const;
  void cut();
  bool drain();
  bool reap(Piece& p, bool wait);
  void checkFront(bool wait);
  void release(Piece& p);
  void stopAll();
  void write(std::uint64_t index, machine::Time at, std::uint64_t hash);

  OutputFile* file_ = nullptr;
  int workers_ = 0;
  int hashThreads_ = 0;  // in each piece's process, beside the machine's
  machine::Time expectedEnd_ = machine::kNever;
  std::uint64_t fixedLength_ = 0;
  std::uint64_t index_ = 0;      // the next refresh
  std::uint64_t written_ = 0;    // lines written
  std::uint64_t coveredTo_ = 0;  // refreshes before it belong to pieces or the run
  bool cut_ = false;
  std::uint64_t sinceCheck_ = 0;
  std::deque<Line> lines_;  // not written yet, oldest first
  std::deque<std::unique_ptr<Piece>> pieces_;
  std::string error_;
  // The last hash the run took itself and the picture generation it was
  // taken at: the same picture, the same hash.
  bool haveHash_ = false;
  std::uint64_t hashGeneration_ = 0, hash_ = 0;
};

}  // namespace host
