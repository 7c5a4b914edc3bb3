/*
 * Writes outputs so that a finished file takes the old one's place in a single rename. Opening
 * picks either a temporary beside the target or, for pipes, devices and inherited descriptors,
 * writing in place; bytes then pass through a buffer, are synced and closed by complete(), and get
 * their name in publish(). The first failure stays in errno_ and turns later writes into no-ops,
 * so callers may look for it late. OutputSet completes every file before it publishes one, so a
 * failed write leaves the files due for replacement as they were.
 */
#include "host/core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/core/cli.h"

namespace host {

namespace {
constexpr std::size_t kBufferBytes = 64 * 1024;

// Keeps the trailing slash so that a name can be appended directly: "out/a.wav" gives "out/", a
// bare "a.wav" gives "".
std::string directoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names that stand for a descriptor this process already has:
// /dev/stdout and its kin, /dev/fd/N, /proc/self/fd/N. Writing through such
// a name in place, on the descriptor itself, keeps what the shell set up (a
// pipe, a file opened for appending); following the link would not.
bool descriptorName(const std::string& name, int& fd) {
  if (name == "/dev/stdout") return fd = 1, true;
  if (name == "/dev/stderr") return fd = 2, true;
  std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"), own}) {
    // At most six digits may follow the prefix, which keeps atoi within the range of int.
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() || name.size() > prefix.size() + 6) continue;
    std::string digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    fd = std::atoi(digits.c_str());
    return true;
  }
  return false;
}

// umask() reports the mask only while setting a new one, so the old value is put back at once.
mode_t currentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// The name a file that does not exist yet will have, with its directory
// resolved, so that "x.wav" and "./x.wav" are seen to be one file.
// The renames into each directory reach the disk with it; a directory named
// twice (or by two names) is synced once.
void syncDirectories(const std::vector<std::string>& dirs) {
  std::vector<std::pair<dev_t, ino_t>> done;
  for (const std::string& dir : dirs) {
    int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) continue;
    struct stat st;
    // Directories are compared by device and inode, not by spelling. If fstat fails, seen stays
    // false and the directory is synced anyway.
    bool seen = false;
    if (::fstat(d, &st) == 0) {
      seen = std::find(done.begin(), done.end(), std::make_pair(st.st_dev, st.st_ino)) != done.end();
      if (!seen) done.emplace_back(st.st_dev, st.st_ino);
    }
    if (!seen) ::fsync(d);
    ::close(d);
  }
}

// Only the directory goes through realpath, since the file itself does not exist yet. A directory
// that cannot be resolved leaves the path as given.
std::string resolvedNewName(const std::string& path) {
  std::string dir = directoryOf(path);
  char buf[PATH_MAX];
  if (!::realpath(dir.empty() ? "." : dir.c_str(), buf)) return path;
  return std::string(buf) + "/" + baseOf(path);
}
}  // namespace

// After a successful publish() both tests are false and nothing is removed. A scratch file keeps
// temp_ even after commit(), so this is where it is deleted.
OutputFile::~OutputFile() {
  if (fd_ >= 0 || !temp_.empty()) abandon();
}

std::string OutputFile::errorText(int err) const {
  if (standardOutput_) return std::string("cannot write to standard output: ") + std::strerror(err);
  return "cannot write '" + shown(path_) + "': " + std::strerror(err);
}

std::string OutputFile::error() const { return errno_ ? errorText(errno_) : ""; }

// Takes over fd, and for a negative one reports the errno of the call that produced it, so nothing
// may come between the two. standardOutput_ must be set beforehand, because the error text and
// sharable depend on it.
std::string OutputFile::openInPlace(int fd) {
  if (fd < 0) return errorText(errno);
  fd_ = fd;
  inPlace_ = true;
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    identity_.exists = true;
    identity_.device = st.st_dev;
    identity_.inode = st.st_ino;
    identity_.sharable = S_ISCHR(st.st_mode) && !standardOutput_;
    if (S_ISREG(st.st_mode)) {
      off_t at = ::lseek(fd, 0, SEEK_CUR);
      seekable_ = at >= 0;
      // The output begins wherever the descriptor already stands: with 100 bytes written before
      // it, start_ is 100 and rewriteStart() leaves those bytes alone.
      start_ = at >= 0 ? at : 0;
    }
  }
  return "";
}

std::string OutputFile::open(const std::string& path) {
  path_ = path;
  if (path == "-") {
    standardOutput_ = true;
    // Works on a duplicate numbered 3 or higher, so closing this output leaves the process's own
    // descriptor 1 open.
    return openInPlace(::fcntl(1, F_DUPFD_CLOEXEC, 3));
  }
  // Follow symlinks to the file they end at (which may not exist yet).
  std::string name = path;
  // Each name along the chain is tested as a descriptor name before it is followed, so a link that
  // leads to /dev/stdout is also written in place. The hop limit ends link cycles.
  for (int hops = 0;; ++hops) {
    if (hops > 40) return errorText(ELOOP);
    int fd = -1;
    if (descriptorName(name, fd)) {
      standardOutput_ = fd == 1;
      if (::fcntl(fd, F_GETFD) < 0) return errorText(EBADF);
      return openInPlace(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    }
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) {
      if (errno != ENOENT) return errorText(errno);
      break;
    }
    if (!S_ISLNK(st.st_mode)) break;
    // Some links, such as those in /proc, report size 0, hence the PATH_MAX fallback. The extra
    // byte reveals truncation: readlink filling the whole buffer means the link was longer than
    // expected.
    std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = ::readlink(name.c_str(), link.data(), link.size());
    if (n < 0) return errorText(errno);
    if (static_cast<std::size_t>(n) >= link.size()) return errorText(ENAMETOOLONG);
    std::string to(link.data(), static_cast<std::size_t>(n));
    // A relative link counts from the directory that holds it: "a/b" pointing to "c" leads to
    // "a/c".
    name = to[0] == '/' ? to : directoryOf(name) + to;
  }
  target_ = name;

  struct stat st;
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return errorText(EISDIR);
    if (!S_ISREG(st.st_mode)) {
      // A device, FIFO or terminal: replacing it would break it.
      return openInPlace(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    }
    // A file one may not write is not replaced behind its owner's back.
    if (::access(target_.c_str(), W_OK) != 0) return errorText(errno);
    identity_.exists = true;
    identity_.device = st.st_dev;
    identity_.inode = st.st_ino;
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
    keepOwner_ = st.st_uid != ::geteuid() || st.st_gid != ::getegid();
  } else if (errno != ENOENT) {
    return errorText(errno);
  } else {
    identity_.name = resolvedNewName(target_);
    // mkostemp creates files with mode 0600, so the mode an ordinary creation would give is worked
    // out here: umask 022 yields 0644.
    mode_ = 0666 & ~currentUmask();
  }
  // The temporary shares the target's directory because rename cannot cross file systems. Cutting
  // the base to 200 bytes leaves room for the added dot and suffix, 216 bytes at most, within the
  // usual limit of 255.
  std::string base = baseOf(target_).substr(0, 200);
  std::string pattern = directoryOf(target_) + "." + base + ".partial-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return errorText(errno);
  temp_ = buf.data();
  writePath_ = temp_;
  fd_ = fd;
  seekable_ = true;
  // The new file gets the old one's permissions and, where we may, owner.
  ::fchmod(fd_, mode_);
  if (keepOwner_ && ::fchown(fd_, uid_, gid_) != 0) {
  }
  return "";
}

// A directory that is passed in must end in a slash, as the name is appended directly. The ending
// stays after the random part, so mkostemps has to be told its length.
std::string OutputFile::openScratch(const std::string& directory, const std::string& ending) {
  scratch_ = true;
  std::string dir = directory;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    dir = tmp && *tmp ? std::string(tmp) + "/" : "/tmp/";
  }
  path_ = dir + "show386-scratch" + ending;
  std::string pattern = dir + ".show386-scratch-XXXXXX" + ending;
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  int fd = ::mkostemps(buf.data(), static_cast<int>(ending.size()), O_CLOEXEC);
  if (fd < 0) return errorText(errno);
  temp_ = buf.data();
  writePath_ = temp_;
  fd_ = fd;
  seekable_ = true;
  return "";
}

// A short write advances and goes on with the rest. A return of 0 becomes EIO, as retrying it
// could loop forever.
bool OutputFile::writeAll(const std::uint8_t* data, std::size_t bytes) {
  while (bytes > 0 && errno_ == 0) {
    ssize_t n = ::write(fd_, data, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      errno_ = n < 0 ? errno : EIO;
      return false;
    }
    data += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return errno_ == 0;
}

void OutputFile::write(const void* data, std::size_t bytes) {
  if (fd_ < 0 || errno_ != 0 || bytes == 0) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  // Flushing before a large block goes out directly keeps the bytes in order. With 60 KiB held, a
  // 10 KiB write flushes the 60 and buffers the 10; one of 64 KiB or more skips the buffer.
  if (buffer_.size() + bytes > kBufferBytes) {
    flush();
    if (bytes >= kBufferBytes) {
      writeAll(p, bytes);
      return;
    }
  }
  buffer_.insert(buffer_.end(), p, p + bytes);
}

void OutputFile::flush() {
  if (fd_ < 0 || buffer_.empty()) return;
  writeAll(buffer_.data(), buffer_.size());
  buffer_.clear();
}

// Flushes first so that the bytes being replaced are already in the file, then uses pwrite, which
// leaves the offset at the end for later writes. The result says only whether the output can seek;
// a write error goes to errno_.
bool OutputFile::rewriteStart(const void* data, std::size_t bytes) {
  if (fd_ < 0 || !seekable_) return false;
  flush();
  const auto* p = static_cast<const std::uint8_t*>(data);
  off_t at = start_;
  while (bytes > 0 && errno_ == 0) {
    ssize_t n = ::pwrite(fd_, p, bytes, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      errno_ = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    at += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

void OutputFile::startWriteback() {
  if (fd_ < 0 || completed_) return;
  flush();
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
  // Only started, never waited for here: an error of the writing stays
  // with the file for its own fsync to report.
  if (seekable_ && errno_ == 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

// Runs once; later calls return the same error. EINVAL and EROFS from fsync mean that the
// descriptor does not support syncing, so they do not count as failures.
std::string OutputFile::complete() {
  if (completed_) return error();
  completed_ = true;
  if (fd_ < 0) return error();
  flush();
  // Only what reached the disk may replace the old file.
  if (seekable_ && errno_ == 0 && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) errno_ = errno;
  if (::close(fd_) != 0 && errno_ == 0 && errno != EINTR) errno_ = errno;
  fd_ = -1;
  return error();
}

// Call after complete(), since the rename makes the contents visible under the final name.
// In-place and scratch outputs have nothing to rename and just return their error.
std::string OutputFile::publish(bool syncDirectory) {
  if (inPlace_ || scratch_ || temp_.empty() || errno_ != 0) return error();
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    // Saved before unlink, which may overwrite errno.
    errno_ = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    return error();
  }
  temp_.clear();
  publishedDirectory_ = directoryOf(target_);
  if (publishedDirectory_.empty()) publishedDirectory_ = ".";
  if (syncDirectory) syncDirectories({publishedDirectory_});
  return "";
}

std::string OutputFile::commit() {
  if (std::string err = complete(); !err.empty()) {
    abandon();
    return err;
  }
  return publish();
}

// Removes the temporary and drops buffered bytes, but whatever an in-place output has already
// written stays written. Calling it again does nothing.
void OutputFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  completed_ = true;
  buffer_.clear();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

// The returned pointer stays valid as the set grows, because the set holds each file by
// unique_ptr. A refused file is destroyed on return, which also removes its temporary.
OutputFile* OutputSet::add(const std::string& path, std::string& error) {
  auto file = std::make_unique<OutputFile>();
  error = file->open(path);
  if (!error.empty()) return nullptr;
  const OutputFile::Identity& me = file->identity();
  for (const auto& other : files_) {
    const OutputFile::Identity& it = other->identity();
    // Existing files match by inode, so hard links are caught; new ones match by resolved name.
    // Two outputs to /dev/null are allowed, while standard output named twice is refused even on a
    // terminal.
    bool same = me.exists ? it.exists && it.device == me.device && it.inode == me.inode && !me.sharable && !it.sharable
                          : !it.exists && it.name == me.name;
    if (same) {
      error = "two outputs name the same file: '" + shown(other->path()) + "' and '" + shown(path) + "'";
      return nullptr;
    }
  }
  files_.push_back(std::move(file));
  return files_.back().get();
}

bool OutputSet::anyToStandardOutput() const {
  return std::any_of(files_.begin(), files_.end(), [](const auto& f) { return f->toStandardOutput(); });
}

std::string OutputSet::error() const {
  for (const auto& f : files_)
    if (f->failed()) return f->error();
  return "";
}

bool OutputSet::anyInPlace() const {
  return std::any_of(files_.begin(), files_.end(), [](const auto& f) { return f->inPlace(); });
}

std::string OutputSet::commit() {
  // One sync after another costs a journal commit each; with every file's
  // writing under way first, the first sync commits for all, and the rest
  // find nothing left to do but report their own file's error.
  for (const auto& f : files_) f->startWriteback();
  std::string first;
  // Goes through all files even after a failure, but keeps only the first error.
  for (const auto& f : files_)
    if (std::string err = f->complete(); !err.empty() && first.empty()) first = err;
  if (!first.empty()) {
    abandon();
    return first;
  }
  std::vector<std::string> dirs;
  for (const auto& f : files_) {
    // A failed rename does not stop the others, and those already done are not undone.
    if (std::string err = f->publish(false); !err.empty() && first.empty()) first = err;
    if (!f->publishedDirectory().empty()) dirs.push_back(f->publishedDirectory());
  }
  syncDirectories(dirs);
  return first;
}

void OutputSet::abandon() {
  for (const auto& f : files_) f->abandon();
}

// Ends the run at the next refresh once an output has failed, instead of computing the rest for
// nothing.
void OutputSet::refresh(ShowRun&) {
  for (const auto& f : files_)
    if (f->failed()) throw StopRun{};
}

std::string writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  OutputFile f;
  if (std::string err = f.open(path); !err.empty()) return err;
  f.write(bytes.data(), bytes.size());
  return f.commit();
}

}  // namespace host
