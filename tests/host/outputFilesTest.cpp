// The files and streams a run writes: whole or not at all, never a file
// broken by a run that could not start, links written through, devices and
// pipes in place, and standard output holding only data.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pty.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "support/runBinary.h"

using namespace testing_support;

namespace {

// A fresh directory of its own, removed with everything in it.
class Folder {
 public:
  explicit Folder(const std::string& name) : dir_(tempPath(name)) {
    std::system(("rm -rf '" + dir_ + "'").c_str());
    ::mkdir(dir_.c_str(), 0755);
  }
  ~Folder() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  const std::string& dir() const { return dir_; }
  std::string operator/(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& text) const { std::ofstream(*this / name) << text; }
  // Every entry (hidden ones too) with its content; links as "-> target".
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> m;
    if (DIR* d = ::opendir(dir_.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st;
        ::lstat((*this / n).c_str(), &st);
        if (S_ISLNK(st.st_mode)) {
          char buf[512] = {};
          ::readlink((*this / n).c_str(), buf, sizeof buf - 1);
          m[n] = std::string("-> ") + buf;
        } else if (S_ISDIR(st.st_mode)) {
          m[n] = "(directory)";
        } else {
          m[n] = readFile(*this / n);
        }
      }
      ::closedir(d);
    }
    return m;
  }
  // show386 with `args`, started in this directory through the shell.
  BinaryResult run(const std::string& args, const std::string& env = "") const {
    return runShow386(args, "cd '" + dir_ + "' && " + env);
  }

 private:
  std::string dir_;
};

// The status of a shell command, and what it left in `out`.
int shell(const std::string& command) {
  int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

bool haveFfmpeg() { return shell("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0; }

std::uint32_t le32(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8 |
         static_cast<std::uint8_t>(s[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24;
}
}  // namespace

// Every way a run can fail to start leaves the folder exactly as it was:
// no old file truncated or replaced, no new or temporary file left.
TEST(OutputFiles, AFailedStartLeavesEveryFileAsItWas) {
  Folder f("failed-start");
  f.write("old.txt", "old hashes\n");
  f.write("old.wav", "an old recording");
  f.write("old.png", "an old picture");
  ::mkdir((f / "d.mp4").c_str(), 0755);
  ::symlink("old.wav", (f / "link.wav").c_str());
  struct Case {
    std::string args;
    std::string env;
    const char* says;
  } cases[] = {
      {"--headless --frame-hashes old.txt --wav nodir/x.wav", "", "nodir/x.wav"},
      {"--headless --wav old.wav --video nodir/v.mp4", "", "nodir/v.mp4"},
      {"--headless --png-at 1:new.png --video x.avi", "", "x.avi"},
      {"--headless --png-at 1:old.png --video d.mp4", "", "d.mp4"},
      {"--headless --frame-hashes old.txt --trace ./old.txt", "", "same file"},
      {"--headless --wav link.wav --trace old.wav", "", "same file"},
      {"--headless --png-at 1:new.png --png-at 2:new.png", "", "same file"},
      {"--headless --frame-hashes - --wav -", "", "same file"},
      {"--headless --wav old.wav --until 1 --png-at 200:late.png", "", "--png-at 200"},
      {"--headless --wav old.wav --png-at 150:late.png", "", "after the end"},
      {"--wav old.wav --seek 150", "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy", "past the end"},
      {"--frame-hashes old.txt --png-at 1:new.png", "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER", "display"},
      {"--headless --video new.mp4 --wav old.wav", "PATH=/nonexistent", "ffmpeg"},
      {"--contact-sheet old.png --wav new.wav", "", "--contact-sheet"},
      {"--contact-sheet nodir/sheet.png", "", "nodir/sheet.png"},
  };
  const auto before = f.contents();
  for (const Case& c : cases) {
    BinaryResult r = f.run(c.args, c.env);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(lines(r.err).size(), 1u) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args << ": the show ran";
    EXPECT_EQ(f.contents(), before) << c.args;
  }
}

// Headless with files alone, the run itself finds a picture past the end
// (the table above): its DOS text is held until the picture's instant has
// passed, and then comes out whole, as in a run without the picture.
TEST(OutputFiles, DosTextOfARunWithPicturesIsAsWithout) {
  Folder f("held-text");
  BinaryResult plain = f.run("--headless --until 3");
  ASSERT_EQ(plain.status, 0);
  ASSERT_NE(plain.out, "");
  for (const char* args : {"--headless --until 3 --png-at 0.2:a.png", "--headless --until 3 --png-at 2.9:a.png"}) {
    BinaryResult r = f.run(args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    EXPECT_EQ(r.out, plain.out) << args;
    EXPECT_EQ(readFile(f / "a.png").substr(1, 3), "PNG") << args;
  }
}

// A link is written through, a FIFO and a device in place, "-" and
// /dev/stdout are the stream the shell set up; a read-only file is refused.
TEST(OutputFiles, LinksDevicesPipesAndStandardOutput) {
  Folder f("kinds");
  ASSERT_EQ(f.run("--headless --until 1 --wav plain.wav --frame-hashes plain.txt").status, 0);
  const std::string wav = readFile(f / "plain.wav"), hashes = readFile(f / "plain.txt");
  ASSERT_GT(wav.size(), 44u + 44100u * 4 / 2);

  // A link to a file, and one to a file not there yet.
  f.write("real.wav", "old");
  ::symlink("real.wav", (f / "link.wav").c_str());
  ::mkdir((f / "sub").c_str(), 0755);
  ::symlink("sub/new.wav", (f / "dangling.wav").c_str());
  ASSERT_EQ(f.run("--headless --until 1 --wav link.wav").status, 0);
  ASSERT_EQ(f.run("--headless --until 1 --wav dangling.wav").status, 0);
  struct stat st;
  ASSERT_EQ(::lstat((f / "link.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(readFile(f / "real.wav"), wav);
  EXPECT_EQ(readFile(f / "sub/new.wav"), wav);

  // Through a pipe: the data alone, byte for byte that of a file but for
  // the sizes in the header, which a stream cannot go back to fill in.
  for (const char* name : {"-", "/dev/stdout"}) {
    std::string got = f / "piped.wav";
    ASSERT_EQ(shell("cd '" + f.dir() + "' && " SHOW386_BINARY_DIR "/show386 --headless --until 1 --wav " + name +
                    " 2>/dev/null | cat > '" + got + "'"),
              0);
    std::string piped = readFile(got);
    ASSERT_EQ(piped.size(), wav.size()) << name;
    EXPECT_EQ(piped.substr(44), wav.substr(44)) << name;
    EXPECT_EQ(piped.substr(8, 32), wav.substr(8, 32)) << name;
    EXPECT_EQ(le32(piped, 40), 0xFFFFFFFFu - 36) << name << ": a stream's data runs to its end";
    std::string lines = f / "piped.txt";
    ASSERT_EQ(shell(SHOW386_BINARY_DIR "/show386 --headless --until 1 --frame-hashes " + std::string(name) +
                    " 2>/dev/null | cat > '" + lines + "'"),
              0);
    EXPECT_EQ(readFile(lines), hashes) << name;
  }
  // The DOS text goes to standard error when standard output is taken.
  BinaryResult split = f.run("--headless --until 1 --frame-hashes -");
  EXPECT_EQ(split.out, hashes);
  EXPECT_EQ(split.err, "kvup [.]o\n");

  // A FIFO stays a FIFO; /dev/null stays a device.
  ASSERT_EQ(::mkfifo((f / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(shell("cd '" + f.dir() +
                  "' && (cat fifo > from-fifo.txt &) && " SHOW386_BINARY_DIR
                  "/show386 --headless --until 1 --frame-hashes fifo >/dev/null 2>&1; s=$?; sleep 0.2; exit $s"),
            0);
  ASSERT_EQ(::lstat((f / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(readFile(f / "from-fifo.txt"), hashes);
  EXPECT_EQ(f.run("--headless --until 1 --frame-hashes /dev/null --trace /dev/null --wav /dev/null").status, 0);
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // A file one may not write is not replaced (as root, access() lets
  // everything through, so this holds only for other users).
  if (::geteuid() != 0) {
    f.write("locked.txt", "keep");
    ::chmod((f / "locked.txt").c_str(), 0444);
    EXPECT_EQ(f.run("--headless --until 1 --frame-hashes locked.txt").status, 2);
    EXPECT_EQ(readFile(f / "locked.txt"), "keep");
  }
}

// A write that fails during the run (a full device, a closed pipe) ends
// it with one line naming the output and the system's reason.
TEST(OutputFiles, AWriteErrorEndsTheRunWithOneLine) {
  struct Case {
    const char* args;
    const char* then;  // where standard output goes
    const char* says;
  } cases[] = {
      {"--headless --wav /dev/full", ">/dev/null", "cannot write '/dev/full': No space left on device"},
      {"--headless --frame-hashes /dev/full", ">/dev/null", "cannot write '/dev/full': No space left on device"},
      {"--headless --until 60 --frame-hashes -", "| head -c 100 >/dev/null",
       "cannot write to standard output: Broken pipe"},
      {"--headless --until 60 --wav -", "| head -c 100 >/dev/null", "cannot write to standard output: Broken pipe"},
      {"--help", ">/dev/full", "cannot write to standard output: No space left on device"},
  };
  Folder f("write-error");
  for (const Case& c : cases) {
    std::string err = f / "err.txt";
    int status = shell("(" SHOW386_BINARY_DIR "/show386 " + std::string(c.args) + "; echo $? >'" + f / "status" +
                       "') 2>'" + err + "' " + c.then);
    ASSERT_EQ(status, 0);
    std::vector<std::string> text = lines(readFile(err));
    ASSERT_FALSE(text.empty()) << c.args;
    EXPECT_EQ(text.back(), std::string("show386: ") + c.says) << c.args;
    EXPECT_EQ(readFile(f / "status"), "2\n") << c.args;
  }
}

// Ctrl+C at a terminal goes to the whole foreground process group; ffmpeg
// is not in it, so show386 finishes the video as ESC would, and says by its
// status that the run was cut short.
TEST(OutputFiles, CtrlCAtATerminalFinishesThePlayableVideoAndExits130) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  Folder f("ctrl-c");
  std::string video = f / "cut.mp4";
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(SHOW386_BINARY_DIR "/show386", "show386", "--headless", "--video", video.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Once the bar shows a second of the show written, the terminal's ^C.
  std::string seen;
  bool sent = false;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    fd_set in;
    FD_ZERO(&in);
    FD_SET(master, &in);
    timeval tv{0, 100'000};
    if (::select(master + 1, &in, nullptr, nullptr, &tv) > 0) {
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<std::size_t>(n));
    }
    if (!sent && (seen.find("  1%") != std::string::npos || seen.find("  2%") != std::string::npos)) {
      ASSERT_EQ(::write(master, "\x03", 1), 1);
      sent = true;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  ::close(master);
  ASSERT_TRUE(sent) << seen;
  ASSERT_TRUE(WIFEXITED(raw)) << seen;
  EXPECT_EQ(WEXITSTATUS(raw), 130) << seen;
  EXPECT_NE(seen.find("wrote"), std::string::npos) << seen;
  // The bar steps aside for the DOS text, which stands on a line of its
  // own; no estimate before there is one; no bar left after the end.
  EXPECT_NE(seen.find("\x1b[Kkvup [.]o\r\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("0%  0:00 elapsed, about"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\x1b[Kshow386: wrote"), std::string::npos) << seen;
  // Playable: ffprobe reads both streams and a duration of some seconds.
  std::string probe = f / "probe.txt";
  shell("ffprobe -v error -show_entries stream=codec_name:format=duration -of compact '" + video + "' >'" + probe +
        "' 2>&1");
  std::string info = readFile(probe);
  EXPECT_NE(info.find("codec_name=h264"), std::string::npos) << info;
  EXPECT_NE(info.find("codec_name=aac"), std::string::npos) << info;
  double seconds = std::atof(info.substr(info.find("duration=") + 9).c_str());
  EXPECT_GT(seconds, 1.0) << info;
  EXPECT_LT(seconds, 100.0) << info;
  // Nothing but the video is left.
  std::map<std::string, std::string> left = f.contents();
  left.erase("probe.txt");
  EXPECT_EQ(left.size(), 1u);
  EXPECT_EQ(left.count("cut.mp4"), 1u);
}

// A video to a device or to standard output: a streamable MP4.
TEST(OutputFiles, VideoToADeviceOrAPipe) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  Folder f("video-stream");
  BinaryResult null = f.run("--headless --until 1 --video /dev/null");
  EXPECT_EQ(null.status, 0) << null.err;
  std::string probe = f / "probe.txt";
  ASSERT_EQ(shell(SHOW386_BINARY_DIR "/show386 --headless --until 1 --video - 2>/dev/null | "
                                     "ffprobe -v error -show_entries stream=codec_name -of compact - >'" +
                  probe + "' 2>&1"),
            0);
  std::string info = readFile(probe);
  EXPECT_NE(info.find("codec_name=h264"), std::string::npos) << info;
  EXPECT_NE(info.find("codec_name=aac"), std::string::npos) << info;
}
