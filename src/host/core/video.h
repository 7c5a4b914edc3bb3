#pragma once
// Writing the show as a video file through the ffmpeg command-line tool:
// H.264 + AAC in .mp4, VP9 + Opus in .webm, by the file's ending. Frames are
// sampled at a constant rate from the pictures of each refresh, so a part
// of the show at a lower refresh rate is carried by timing, never by
// dropping its frames. The pictures and the sound go to scratch files first
// and are then muxed into the output, which is replaced only when ffmpeg
// succeeded. ffmpeg runs in a process group of its own: a Ctrl+C at the
// terminal is for show386, which then finishes the video.
#include <sys/types.h>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/core/output_file.h"
#include "host/core/wav.h"
#include "machine/vga.h"

namespace host {

class VideoWriter {
 public:
  // The file's frame rate: the 70.086 Hz of the 320 x 200 modes, exactly
  // 25,175,000 / 359,200 = 125,875 / 1,796.
  static constexpr std::int64_t kRateNumerator = 125875;
  static constexpr std::int64_t kRateDenominator = 1796;
  static constexpr int kWidth = 640, kHeight = 480;  // fed to ffmpeg; scaled x2 there

  VideoWriter() = default;
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Checks the ending, finds ffmpeg and starts it, to write into `target`
  // (which its owner completes and renames). Error line or "". A device, a
  // pipe or standard output without a known ending gets a streamable MP4.
  std::string open(OutputFile& target, const std::string& ffmpeg = "");
  // The same with a file of its own at `path`, renamed into place by finish().
  std::string open(const std::string& path, const std::string& ffmpeg = "");
  // The picture shown from `at` (virtual picoseconds) on.
  void picture(std::int64_t at, const machine::Picture& p);
  // Stereo 16-bit samples at 44.1 kHz, in order.
  void audio(const std::int16_t* samples, std::size_t count);
  // A chapter of the file begins at `at` (virtual picoseconds; one before
  // the first picture begins the file) and runs to the next or the end.
  void chapter(std::int64_t at, const std::string& title);
  // The file's title in its metadata.
  void setTitle(const std::string& title) { title_ = title; }
  // Writes the frames up to `end`, finishes both passes, renames into place.
  // Error line or "". On failure nothing is left under the name given.
  std::string finish(std::int64_t end);
  // Drops everything (temporary files included).
  void abandon();

  std::uint64_t framesWritten() const { return frames_; }
  static std::string findFfmpeg();

  // The file encoded in pieces by other processes: this writer starts no
  // encoder, counts the frames as refreshes are marked, takes the sound and
  // the chapters, and at finish() joins the pieces as they are (no second
  // encoding) with the sound into the file.
  std::string openJoin(OutputFile& target, const std::string& ffmpeg = "");
  // A refresh at `at`: counted like a picture, not drawn.
  void mark(std::int64_t at);
  // The next piece in file order: `frames` frames encoded into `path`.
  void addPiece(const std::string& path, std::uint64_t frames);

  // One piece: the pictures alone, frames [first, last) of a file whose
  // frame 0 shows the screen at `start`, encoded by one single-threaded
  // ffmpeg into `path`; ffmpeg's messages go to `logFd`.
  std::string openPiece(const std::string& path, bool webm, std::int64_t start, std::uint64_t first, std::uint64_t last,
                        int logFd, const std::string& ffmpeg);
  // The piece ends sooner, at frame `last`.
  void endPieceAt(std::uint64_t last) { last_ = std::min(last_, last); }
  bool pieceComplete() const { return frames_ >= last_; }
  pid_t encoderPid() const { return pid_; }
  std::uint64_t pieceEnd() const { return last_; }
  // Writes the frames up to `end` (within the piece) and waits for ffmpeg.
  std::string finishPiece(std::int64_t end);

  // Virtual time of file frame k from frame 0, in picoseconds.
  static std::int64_t frameTime(std::uint64_t k) {
    return static_cast<std::int64_t>(static_cast<__int128>(k) * kRateDenominator * 1'000'000'000'000LL /
                                     kRateNumerator);
  }
  bool started() const { return started_; }
  std::int64_t start() const { return start_; }
  bool webm() const { return webm_; }
  const std::string& ffmpegPath() const { return ffmpeg_; }
  int logFd() const { return ffmpegLog_.fd(); }
  // Where scratch files of this video belong ("" for TMPDIR).
  const std::string& scratchDir() const { return scratchDir_; }
  const std::string& error() const { return error_; }
  // The first line ffmpeg wrote to its log (any of its runs), or "".
  std::string ffmpegSays() const;

 private:
  std::string prepare(OutputFile& target, const std::string& ffmpeg);
  std::vector<std::string> encoderArgs(const std::string& output, bool singleThread) const;
  std::string startEncoder(const std::string& output, bool singleThread, int logFd);
  std::string writeJoinList();
  std::string finishSound();

 public:
  // Hands the encoder of the sound what it can take now (or all of it).
  void pumpSound(bool all);

 private:
  void emitUntil(std::int64_t t);
  std::string runFfmpeg(const std::vector<std::string>& args, int output);
  std::string writeMetadata();

  std::string path_, ffmpeg_;
  OutputFile* target_ = nullptr;
  std::unique_ptr<OutputFile> own_;

  OutputFile videoScratch_, audioScratch_, metaScratch_, ffmpegLog_;
  std::string title_ = "show386";
  struct Chapter {
    std::int64_t at;
    std::string title;
  };
  std::vector<Chapter> chapters_;
  struct Piece {
    std::string path;
    std::uint64_t frames;
  };
  std::vector<Piece> pieces_;
  OutputFile listScratch_;
  bool join_ = false;
  int soundPipe_ = -1;  // to the sound's encoder (joined from pieces)
  int soundPid_ = -1;
  std::vector<char> soundPending_;
  std::size_t soundSent_ = 0;
  std::string scratchDir_;
  std::uint64_t last_ = UINT64_MAX;  // a piece's end (frame number)
  bool webm_ = false;
  int pipeFd_ = -1;
  int pid_ = -1;
  WavWriter audio_;  // the sound, muxed in after the pictures
  bool havePicture_ = false;
  std::int64_t start_ = 0;
  bool started_ = false;
  std::uint64_t frames_ = 0;
  std::vector<std::uint8_t> frame_;  // the current picture at kWidth x kHeight, RGB
  std::string error_;
};

}  // namespace host
