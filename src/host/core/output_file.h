#pragma once
// The files a run writes, held to one rule: a file is written whole or not
// at all. Each output is checked and created before the machine starts; its
// data goes to a temporary file beside the target, which is flushed to the
// disk and renamed onto the target only when the run succeeded. A symlink is
// written through (the link stays, the file it points to is replaced); a
// device, FIFO or terminal is written in place; "-" is standard output.
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/core/run.h"

namespace host {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // a file never completed is abandoned
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks `path` and creates its temporary file (or opens the device, FIFO
  // or standard output). An error line naming the file, or "".
  std::string open(const std::string& path);
  // A scratch file beside `besidePath` (or in TMPDIR when that names no
  // directory one may create files in): never renamed, removed at the end.
  std::string openScratch(const std::string& besidePath, const std::string& ending);

  bool isOpen() const { return fd_ >= 0; }
  // Buffered; after the first failure nothing more is written.
  void write(const void* data, std::size_t bytes);
  // Rewrites the first bytes of the file (a header whose sizes are known
  // only at the end). False, and nothing done, where the file cannot seek.
  bool rewriteStart(const void* data, std::size_t bytes);
  // Writes the buffer out now (a line a reader may be waiting for).
  void flush();

  // Flushes and asks the system to start writing the data to the disk,
  // without waiting: done for every file of a run before the first sync,
  // the syncs that follow find their data on its way or written.
  void startWriteback();
  // Flushes, syncs to the disk and closes. Error line or "".
  std::string complete();
  // Renames the completed temporary file onto the target, then syncs the
  // directory that holds it (unless `syncDirectory` is false: the caller
  // syncs it, once for every file renamed into it). Error line or "".
  std::string publish(bool syncDirectory = true);
  // The directory a published file was renamed into, or "" when nothing
  // was renamed.
  const std::string& publishedDirectory() const { return publishedDirectory_; }
  // complete() then publish().
  std::string commit();
  // Closes and removes the temporary file; the target stays as it was.
  void abandon();

  bool failed() const { return errno_ != 0; }
  int errorNumber() const { return errno_; }
  // The first write error as one line ("cannot write 'x.wav': No space left
  // on device"), or "".
  std::string error() const;

  const std::string& path() const { return path_; }  // as the user gave it
  // A name under which another program may write the data: the temporary
  // file, the device itself, or "" when only the descriptor reaches it.
  const std::string& writePath() const { return writePath_; }
  int fd() const { return fd_; }
  bool inPlace() const { return inPlace_; }
  bool toStandardOutput() const { return standardOutput_; }
  // A regular file (the temporary, or standard output sent to a file).
  bool seekable() const { return seekable_; }

  // What the file is, to tell when two outputs name the same one.
  struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;       // the resolved name, for a file yet to be made
    bool sharable = false;  // a character device other than standard output
  };
  const Identity& identity() const { return identity_; }

  std::string errorText(int err) const;

 private:
  std::string openInPlace(int fd);
  bool writeAll(const std::uint8_t* data, std::size_t bytes);

  std::string path_, target_, temp_, writePath_, publishedDirectory_;
  int fd_ = -1;
  bool inPlace_ = false, standardOutput_ = false, seekable_ = false, scratch_ = false;
  bool completed_ = false;
  off_t start_ = 0;  // where the data begins in a file written in place
  mode_t mode_ = 0644;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool keepOwner_ = false;
  int errno_ = 0;
  std::vector<std::uint8_t> buffer_;
  Identity identity_;
};

// The outputs of one run, created together before it starts and renamed
// into place together after it ended; as a listener it stops the run at the
// first write error.
class OutputSet : public RunListener {
 public:
  // Checks and creates the output at `path`; null and `error` set when it
  // cannot be, or when another output of the set names the same file.
  OutputFile* add(const std::string& path, std::string& error);
  bool anyToStandardOutput() const;
  // Some output is written in place (a device, a FIFO, standard output):
  // what the run writes there is seen at once and cannot be taken back.
  bool anyInPlace() const;
  // The first write error so far as one line, or "".
  std::string error() const;
  // Completes every file, then renames each onto its target; when any fails,
  // none is renamed. The disk's cost is paid for the run, not per file: the
  // writing of every file is started before the first is synced, and each
  // directory is synced once after every rename into it. Error line or "".
  std::string commit();
  void abandon();

  void refresh(ShowRun&) override;

 private:
  std::vector<std::unique_ptr<OutputFile>> files_;
};

// The whole of `bytes` to `path` by the same rule (a screenshot, a sheet).
std::string writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace host
