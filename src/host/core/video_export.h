#pragma once
// The show written as a video while it runs: a frame at each refresh, the
// card's sound, and a progress bar on a terminal (a plain final line
// otherwise).
//
// With more than one core the pictures are encoded in pieces side by side.
// The run is deterministic, so a piece needs no copy of the pictures: at
// each piece's first frame the run forks, and the copy writes that piece's
// pictures to an encoder of its own and exits at the piece's end, while the
// run itself goes on unpresented to the next piece (waiting while every core
// has a piece). The run keeps every other output, the sound and the
// chapters; a signal ends it as ESC would, the pieces under way are cut
// where the run then is, and the run writes what follows (the program's
// exit) itself. The pieces are joined as they are.
#include <sys/types.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/core/output_file.h"
#include "host/core/run.h"
#include "host/core/video.h"

namespace host {

class VideoExport : public RunListener {
 public:
  // Starts the writer into `file`. `total` is the virtual time the run will
  // reach, for the progress bar. Error line or "".
  // `workers`: how many pieces at once (1: one encoder with threads of its
  // own, as the window's recording has).
  std::string open(OutputFile& file, machine::Time total, int workers = 1);
  // The program's DOS text goes to the same terminal as the bar: the bar
  // steps aside for it.
  void setConsoleOnTerminal(bool onTerminal) { consoleOnTerminal_ = onTerminal; }

  void refresh(ShowRun& run) override;
  bool wantsSound() const override { return !inPiece_; }
  void sound(ShowRun&, const std::vector<std::int16_t>& samples) override;
  // Each step of the sequence is a chapter of the file.
  void step(ShowRun&, const StepEvent& e) override {
    if (!inPiece_) writer_.chapter(e.at, e.name);
  }
  void console(ShowRun&, std::string_view text) override;
  void finished(ShowRun&, const RunResult& result) override;

  // Writes the last frames and the file; the bar is gone after it. Error
  // line or "".
  std::string finish(ShowRun& run);
  void abandon();
  // "wrote show.mp4: 143.0 s of the show in 52.1 s (10024 frames)"
  std::string summary() const;

 private:
  void progress(double part, bool force);
  void eraseBar();
  double done() const;

  // The pieces (only with workers > 1).
  struct Shared;
  void refreshPieces(ShowRun& run);
  bool waitForWorkers(std::size_t atMost, bool watchSignals);
  bool forkPiece(ShowRun& run, std::size_t k);
  void startTail(std::uint64_t first);
  void cutHere(std::int64_t now);
  void reportPiece();
  void releasePieces();
  void pieceRefresh(ShowRun& run);
  [[noreturn]] void endPiece(std::int64_t end);
  std::uint64_t pieceFirst(std::size_t k);

  VideoWriter writer_;
  machine::Picture picture_, previous_;
  std::int64_t previousAt_ = -1, lastAt_ = -1;
  machine::Time totalAt_ = 0;
  std::size_t pieceIndex_ = 0;
  int workers_ = 1;
  std::uint64_t fixedPieceFrames_ = 0;
  std::vector<std::uint64_t> firsts_;  // each piece's first frame
  std::uint64_t totalFrames_ = 0;
  std::size_t nextPiece_ = 0;     // the next piece to fork
  std::uint64_t forkedUpTo_ = 0;  // frames given to pieces so far
  std::vector<std::unique_ptr<OutputFile>> pieceFiles_;
  std::vector<pid_t> running_;
  std::unique_ptr<VideoWriter> tail_;  // what the run writes itself
  std::unique_ptr<OutputFile> tailFile_;
  std::uint64_t tailFirst_ = 0;
  Shared* shared_ = nullptr;
  bool inPiece_ = false;  // this process is a piece's
  VideoWriter piece_;
  std::uint64_t pieceReported_ = 0;
  bool cut_ = false;
  std::string workerError_;
  std::string path_;
  double total_ = 0;
  double shown_ = 0, wall_ = 0;
  bool terminal_ = false;
  bool consoleOnTerminal_ = false;
  bool barShown_ = false;
  bool consoleLineOpen_ = false;  // DOS text without its newline yet
  std::chrono::steady_clock::time_point start_, lastDraw_;

 public:
  ~VideoExport() override { abandon(); }
};

}  // namespace host
