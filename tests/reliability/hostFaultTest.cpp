// What the host does when the machine it runs on lets it down: no audio
// device, an output it cannot write, a disk that fills up, no ffmpeg, a
// termination signal. Each ends in one clear line, and nothing half written
// is left under a name the user gave.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstring>

#include "host/core/video.h"
#include "host/core/wav.h"
#include "support/runBinary.h"

using namespace testing_support;

namespace {

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> v;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) v.push_back(e->d_name);
    ::closedir(d);
  }
  return v;
}

std::uint32_t le32(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8 |
         static_cast<std::uint8_t>(s[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24;
}

// A directory on a file system with room for `bytes`: a small tmpfs where
// this process may mount one, otherwise a plain directory with the file
// size limit of the shell that starts the binary (`limitPrefix`), which
// fails writes the same way.
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes) {
    dir_ = tempPath("small-disk");
    ::mkdir(dir_.c_str(), 0700);
    std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) limit_ = "trap '' XFSZ; ulimit -f " + std::to_string(bytes / 512) + "; exec";
  }
  ~SmallDisk() {
    for (const std::string& f : filesIn(dir_)) std::remove((dir_ + "/" + f).c_str());
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    ::rmdir(dir_.c_str());
  }
  const std::string& dir() const { return dir_; }
  bool mounted() const { return mounted_; }
  // Runs show386 with this disk's limit on the files it writes.
  BinaryResult run(const std::string& args) const {
    if (mounted_) return runShow386(args);
    return runShow386(args, "", limit_);
  }

 private:
  std::string dir_, limit_;
  bool mounted_ = false;
};

}  // namespace

TEST(HostFaults, SoundThatCannotBeWrittenIsOneLineAndStatusTwo) {
  std::string dir = tempPath("a-directory");
  ::mkdir(dir.c_str(), 0700);
  for (std::string args :
       {std::string("--headless --until 1 --wav /nonexistent-dir/s.wav"), "--headless --until 1 --wav " + dir}) {
    BinaryResult r = runShow386(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(lines(r.err).size(), 1u) << args << ": " << r.err;
    EXPECT_EQ(r.out, "") << args;  // refused before anything ran
  }
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{});
  ::rmdir(dir.c_str());
}

// The sound of ten seconds does not fit; the sound of a fraction of one does.
TEST(HostFaults, AFullDiskLeavesNoCutOffSoundFile) {
  SmallDisk disk(256 * 1024);
  std::string wav = disk.dir() + "/show.wav";
  BinaryResult full = disk.run("--headless --until 10 --wav " + wav);
  EXPECT_EQ(full.status, 2) << full.err;
  ASSERT_EQ(lines(full.err).size(), 1u) << full.err;
  EXPECT_NE(full.err.find("show.wav"), std::string::npos) << full.err;
  EXPECT_EQ(filesIn(disk.dir()), std::vector<std::string>{}) << "left behind on the full disk";

  BinaryResult fits = disk.run("--headless --until 0.6 --wav " + wav);
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(filesIn(disk.dir()), std::vector<std::string>{"show.wav"});
  std::string bytes = readFile(wav);
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
  EXPECT_EQ(le32(bytes, 40), bytes.size() - 44) << "the header was not finished";
}

// The writer on its own: an old file under the name stays as it was when the
// new recording fails.
TEST(HostFaults, AFailedRecordingLeavesAnOlderFileAlone) {
  SmallDisk disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "needs a tmpfs of its own";
  std::string path = disk.dir() + "/old.wav";
  { std::ofstream(path) << "an older take"; }
  host::WavWriter w;
  ASSERT_EQ(w.open(path, 44100), "");
  w.write(std::vector<std::int16_t>(200'000, 7));
  std::string err = w.close();
  EXPECT_NE(err, "");
  EXPECT_EQ(err.find('\n'), std::string::npos);
  EXPECT_EQ(readFile(path), "an older take");
  EXPECT_EQ(filesIn(disk.dir()), std::vector<std::string>{"old.wav"});
}

TEST(HostFaults, AFullDiskLeavesNoVideoFile) {
  SmallDisk disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "needs a tmpfs of its own";
  if (host::VideoWriter::findFfmpeg().empty()) GTEST_SKIP() << "needs ffmpeg";
  std::string path = disk.dir() + "/show.mp4";
  host::VideoWriter v;
  ASSERT_EQ(v.open(path), "");
  machine::Picture p{320, 200, std::vector<std::uint32_t>(320 * 200)};
  std::vector<std::int16_t> second(2 * 44100);
  for (int s = 0; s < 3; ++s) {
    for (int f = 0; f < 70; ++f) {
      for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<std::uint32_t>(i * 2654435761u + f);
      v.picture(machine::picosFromMillis(1000 * s + f * 14), p);
    }
    v.audio(second.data(), second.size());
  }
  std::string err = v.finish(machine::picosFromMillis(3000));
  EXPECT_NE(err, "");
  EXPECT_EQ(err.find('\n'), std::string::npos) << err;
  EXPECT_EQ(filesIn(disk.dir()), std::vector<std::string>{});
}

TEST(HostFaults, NoFfmpegSaysWhatIsMissing) {
  std::string dir = tempPath("no-ffmpeg");
  ::mkdir(dir.c_str(), 0700);
  std::string path = dir + "/show.mp4";
  const char* saved = std::getenv("PATH");
  std::string keep = saved ? saved : "";
  ::setenv("PATH", dir.c_str(), 1);
  host::VideoWriter v;
  std::string err = v.open(path);
  ::setenv("PATH", keep.c_str(), 1);
  EXPECT_NE(err.find("ffmpeg"), std::string::npos) << err;
  host::VideoWriter named;
  std::string err2 = named.open(path, dir + "/ffmpeg");
  EXPECT_NE(err2.find("ffmpeg"), std::string::npos) << err2;
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{});
  ::rmdir(dir.c_str());
}

// The window carries on silent when no audio device opens, and says so once.
TEST(HostFaults, NoAudioDeviceRunsSilentAndSaysSoOnce) {
  BinaryResult r = runShow386("--until 1", "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=no-such-driver");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find("audio"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "kvup [.]o");
}

// SDL is loaded only when a window opens: a headless run does without it,
// and a window whose SDL cannot be loaded is one line naming the library,
// status 2. Stand-ins found first on LD_LIBRARY_PATH: a file that is no
// library, and a library that is not SDL.
TEST(HostFaults, AWindowWithoutAUsableSdlIsOneLine) {
  std::string dir = tempPath("sdl");
  ::mkdir(dir.c_str(), 0700);
  const std::string library = dir + "/libSDL2-2.0.so.0";
  struct Case {
    const char* what;
    std::string content;
    const char* expected;
  };
  const Case cases[] = {
      {"not a library", "not a library\n", "cannot load SDL2"},
      {"another library", readFile("/lib/x86_64-linux-gnu/libz.so.1"), "lacks SDL_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.content.empty()) continue;  // no stand-in library on this machine
    {
      std::ofstream f(library, std::ios::binary);
      f << c.content;
    }
    BinaryResult r = runShow386("--until 1", "LD_LIBRARY_PATH=" + dir + " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(r.status, 2) << r.err;
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    BinaryResult headless = runShow386("--headless --until 1", "LD_LIBRARY_PATH=" + dir);
    EXPECT_EQ(headless.status, 0) << headless.err;
    EXPECT_EQ(headless.out, "kvup [.]o");
  }
  std::remove(library.c_str());
  ::rmdir(dir.c_str());
}

// SIGINT in the window leaves as ESC does and finishes every file it writes.
TEST(HostFaults, InterruptInTheWindowClosesTheFiles) {
  std::string trace = tempPath("int.jsonl"), wav = tempPath("int.wav"), out = tempPath("int.out");
  pid_t pid = startWindowedShow386({"--until", "60", "--trace", trace, "--wav", wav}, out);
  ASSERT_GE(pid, 0);
  // Once the program has printed its loader line the show is under way,
  // however slowly this machine started it.
  for (int i = 0; i < 400 && readFile(out) != "kvup [.]o"; ++i) usleep(25 * 1000);
  usleep(300 * 1000);
  EXPECT_EQ(signalAndWait(pid, SIGINT), 130) << "the status says the run was cut short";
  std::vector<std::string> l = lines(readFile(trace));
  ASSERT_GE(l.size(), 3u);
  EXPECT_NE(l.back().find("\"exit\""), std::string::npos);
  std::string bytes = readFile(wav);
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
  std::remove(trace.c_str());
  std::remove(out.c_str());
  std::remove(wav.c_str());
}

// A pipe (or a device such as /dev/null) named for the sound is written in
// place: a temporary file renamed onto it would replace it.
TEST(HostFaults, SoundToAPipeIsWrittenThroughAndThePipeStays) {
  std::string dir = tempPath("fifo-dir");
  ::mkdir(dir.c_str(), 0755);
  std::string fifo = dir + "/sound.wav", got = dir + "/got.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string cmd = "timeout 30 cat '" + fifo + "' > '" + got +
                    "' & " SHOW386_BINARY_DIR "/show386 --headless --until 1 --wav '" + fifo +
                    "' >/dev/null 2>&1; status=$?; wait; exit $status";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  struct stat st;
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
  std::string bytes = readFile(got);
  ASSERT_GT(bytes.size(), 44u + 44100u * 4 / 2);
  EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Every kind of output on a file system with no room left: one line naming
// the file, status 2, the older file under the name untouched and nothing
// else left behind.
TEST(HostFaults, AFullDiskLeavesTheOlderFileOfEveryKindOfOutput) {
  SmallDisk disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "needs a tmpfs of its own (run as root, or where mount is allowed)";
  const std::string old = disk.dir() + "/old";
  {
    std::ofstream(old) << "the older file";
    std::ofstream(old + ".mp4") << "the older file";
    // The rest of the room taken.
    std::ofstream filler(disk.dir() + "/filler", std::ios::binary);
    std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  struct Case {
    std::string args;
    bool needsFfmpeg = false;
  } cases[] = {
      {"--headless --until 2 --wav " + old},
      {"--headless --until 2 --frame-hashes " + old},
      {"--headless --until 2 --trace " + old},
      {"--headless --until 2 --png-at 1:" + old},
      {"--contact-sheet " + old},
      {"--headless --until 1 --video " + old + ".mp4", true},
  };
  for (const Case& c : cases) {
    if (c.needsFfmpeg && std::system("command -v ffmpeg >/dev/null 2>&1") != 0) continue;
    BinaryResult r = disk.run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    ASSERT_EQ(lines(r.err).size(), 1u) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(disk.dir() + "/old"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(old), "the older file") << c.args;
    EXPECT_EQ(readFile(old + ".mp4"), "the older file") << c.args;
    std::vector<std::string> left = filesIn(disk.dir());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"filler", "old", "old.mp4"})) << c.args;
  }
}

// Outputs on two file systems, one of them full: the run's other file,
// elsewhere, replaces nothing either.
TEST(HostFaults, AFullDiskKeepsEveryOutputOfTheRunFromReplacingAnything) {
  SmallDisk disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "needs a tmpfs of its own (run as root, or where mount is allowed)";
  {
    std::ofstream filler(disk.dir() + "/filler", std::ios::binary);
    std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  std::string elsewhere = tempPath("other-disk");
  ::mkdir(elsewhere.c_str(), 0700);
  { std::ofstream(elsewhere + "/old.wav") << "the older file"; }
  BinaryResult r = disk.run("--headless --until 2 --wav " + elsewhere + "/old.wav --frame-hashes " + elsewhere +
                            "/new.txt --png-at 1:" + disk.dir() + "/p.png --trace " + disk.dir() + "/t.jsonl");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_TRUE(readFile(elsewhere + "/old.wav") == "the older file") << "replaced";
  EXPECT_EQ(filesIn(elsewhere), std::vector<std::string>{"old.wav"});
  EXPECT_EQ(filesIn(disk.dir()), std::vector<std::string>{"filler"});
  std::system(("rm -rf '" + elsewhere + "'").c_str());
}
