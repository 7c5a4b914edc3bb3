// Frame hashes taken in pieces by forked copies of a headless run: every
// line must be the one the run alone would write, whatever the pieces'
// boundaries, the other outputs of the run, a signal or a copy that dies.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/core/cli.h"
#include "host/core/recorder.h"
#include "host/core/signals.h"
#include "support/runBinary.h"

using namespace testing_support;

namespace {

const std::string kAlone = "SHOW386_HASH_WORKERS=1";
const std::string kPieces = "SHOW386_HASH_WORKERS=4 SHOW386_HASH_PIECE_FRAMES=";

struct Line {
  std::string time, hash;
};
std::vector<Line> hashLines(const std::string& path) {
  std::vector<Line> v;
  for (const std::string& l : lines(readFile(path))) {
    std::istringstream s(l);
    std::string index;
    Line line;
    s >> index >> line.time >> line.hash;
    v.push_back(line);
  }
  return v;
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> v;
  std::istringstream s(readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  for (pid_t p; s >> p;) v.push_back(p);
  return v;
}

// Gone, or dead and waiting for its new parent to notice.
bool gone(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z');
}

pid_t startShow386(const std::string& args, const std::string& env, const std::string& err) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::string cmd = "exec env " + env + " " SHOW386_BINARY_DIR "/show386 " + args + " >/dev/null 2>" + err;
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

}  // namespace

// The same run in pieces and alone: the same lines, and the same of every
// other file it writes (a copy writes none of them) and of its console.
TEST(FrameHashPieces, EveryLineAndFileAsTheRunAloneWrites) {
  // Where the pieces' boundaries fall: the first new picture of the
  // credits page (a step change), and inside the still DOS prompt.
  std::string probe = tempPath("pieces-probe.txt"), trace = tempPath("pieces-probe.jsonl");
  ASSERT_EQ(runShow386("--headless --until 9 --frame-hashes " + probe + " --trace " + trace, kAlone).status, 0);
  std::vector<Line> straight = hashLines(probe);
  std::size_t stepAt = 0;
  for (const std::string& l : lines(readFile(trace)))
    if (l.find("\"name\":\"credits-page\"") != std::string::npos) {
      double t = std::stod(l.substr(l.find(':') + 1));
      while (stepAt < straight.size() &&
             (std::stod(straight[stepAt].time) < t || straight[stepAt].hash == straight[stepAt - 1].hash))
        ++stepAt;
    }
  ASSERT_GT(stepAt, 100u);
  ASSERT_LT(stepAt, straight.size() - 50) << "--until 9 ends inside the piece after the step";
  ASSERT_EQ(straight[4].hash, straight[5].hash) << "the prompt is still where pieces of 5 meet";
  std::remove(probe.c_str());
  std::remove(trace.c_str());

  struct Case {
    std::string args, env;
    std::vector<std::string> files;  // written beside the hashes, compared too
  } cases[] = {
      {"", "SHOW386_HASH_WORKERS=8", {}},  // the whole show, pieces as they come
      {"--until 9", kPieces + "5", {}},
      {"--until 9", kPieces + std::to_string(stepAt), {}},
      {"--until 9 --png-at 0.55:@a.png --png-at 7.6:@b.png --trace @t.jsonl --wav @s.wav",
       kPieces + "37",
       {"a.png", "b.png", "t.jsonl", "s.wav"}},
      {"--key 3:space --key 20:a --key 40:enter --until 45", kPieces + "300", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " / " + c.env);
    std::string results[2], console[2];
    for (int alone = 0; alone < 2; ++alone) {
      std::string dir = tempPath(alone ? "alone" : "pieces");
      std::system(("rm -rf '" + dir + "' && mkdir '" + dir + "'").c_str());
      std::string args = c.args;
      for (auto at = args.find('@'); at != std::string::npos; at = args.find('@')) args.replace(at, 1, dir + "/");
      BinaryResult r = runShow386("--headless " + args + " --frame-hashes " + dir + "/h.txt", alone ? kAlone : c.env);
      ASSERT_EQ(r.status, 0) << r.err;
      console[alone] = r.out;
      results[alone] = readFile(dir + "/h.txt");
      for (const std::string& f : c.files) {
        std::string bytes = readFile(dir + "/" + f);
        EXPECT_FALSE(bytes.empty()) << f;
        results[alone] += "\n" + f + ":" + bytes;
      }
      std::system(("rm -rf '" + dir + "'").c_str());
    }
    EXPECT_GT(lines(results[1]).size(), 600u);
    EXPECT_TRUE(results[0] == results[1]) << "the files differ";
    EXPECT_EQ(console[0], console[1]);
  }
}

// With the video's pieces forked from the same run, each copy hears its own
// listener alone: the hashes and the video are the ones of the run alone.
TEST(FrameHashPieces, BesideTheVideosPieces) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg is not installed";
  // The two kinds of piece begin at the same refreshes.
  const std::string video = "SHOW386_VIDEO_WORKERS=3 SHOW386_VIDEO_PIECE_FRAMES=45 ";
  std::string frames[2], hashes[2];
  for (int alone = 0; alone < 2; ++alone) {
    std::string dir = tempPath("with-video"), n = tempPath("frames.txt");
    std::system(("rm -rf '" + dir + "' && mkdir '" + dir + "'").c_str());
    BinaryResult r = runShow386("--headless --until 4 --frame-hashes " + dir + "/h.txt --video " + dir + "/v.mp4",
                                video + (alone ? kAlone : kPieces + "45"));
    ASSERT_EQ(r.status, 0) << r.err;
    hashes[alone] = readFile(dir + "/h.txt");
    std::system(
        ("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" + dir +
         "/v.mp4' >'" + n + "'")
            .c_str());
    frames[alone] = readFile(n);
    // Nothing left beside them (a piece of the video begun by a copy
    // taking hashes would be).
    std::string listing = tempPath("listing.txt");
    std::system(("ls -A '" + dir + "' >'" + listing + "'").c_str());
    EXPECT_EQ(readFile(listing), "h.txt\nv.mp4\n");
    std::system(("rm -rf '" + dir + "' '" + n + "' '" + listing + "'").c_str());
  }
  EXPECT_GT(lines(hashes[1]).size(), 200u);
  EXPECT_TRUE(hashes[0] == hashes[1]);
  EXPECT_FALSE(frames[1].empty());
  EXPECT_EQ(frames[0], frames[1]);
}

// From the refresh the run sees a signal at it may go another way than the
// copies forked before (here it changes the palette there): the lines from
// that refresh on are the run's own, not the copies'.
TEST(FrameHashPieces, ASignalEndsThePiecesWhereTheRunSawIt) {
  auto runOnce = [](int workers, bool turns, const std::string& path) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("SHOW386_HASH_PIECE_FRAMES", "40", 1);
      host::catchTerminationSignals();
      host::Options o;
      o.frameHashes = path;
      host::OutputSet outputs;
      host::Recorder recorder;
      host::RunOptions options;
      options.until = machine::picosFromMillis(4000);
      if (!recorder.open(o, outputs, workers).empty()) ::_exit(3);
      host::ShowRun run(options);
      std::uint64_t refresh = 0;
      host::RunHooks turn;
      turn.onRefresh = [&refresh](host::ShowRun& r) {
        // After the outputs have had refresh 130, as the signal watch
        // presses its key: the signal, then a change of every picture from
        // the next on (the DAC's mask, which the show leaves alone).
        if (++refresh != 131) return;
        ::raise(SIGTERM);
        r.machine().out8(0x3C6, 0x3C);
      };
      run.listen(recorder);
      if (turns) run.listen(turn);
      run.run();
      ::_exit(recorder.error().empty() && outputs.commit().empty() ? 0 : 4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string pieces = tempPath("signal-pieces.txt"), alone = tempPath("signal-alone.txt"),
              straight = tempPath("signal-straight.txt");
  ASSERT_EQ(runOnce(4, true, pieces), 0);
  ASSERT_EQ(runOnce(1, true, alone), 0);
  ASSERT_EQ(runOnce(1, false, straight), 0);
  std::vector<Line> p = hashLines(pieces), a = hashLines(alone), s = hashLines(straight);
  ASSERT_EQ(a.size(), s.size());
  ASSERT_GT(a.size(), 200u);
  EXPECT_EQ(a[130].hash, s[130].hash);
  for (std::size_t i = 131; i < a.size(); ++i) ASSERT_NE(a[i].hash, s[i].hash) << "the turn shows at " << i;
  EXPECT_EQ(readFile(pieces), readFile(alone));
  for (const std::string& f : {pieces, alone, straight}) std::remove(f.c_str());
}

// A signal to the program under small pieces: the lines are the first ones
// of the whole show's, none missing or repeated, and the status says so.
TEST(FrameHashPieces, ASignalToTheProgramLeavesTheLinesWritten) {
  std::string whole = tempPath("signal-whole.txt"), cut = tempPath("signal-cut.txt"), err = tempPath("signal.err");
  ASSERT_EQ(runShow386("--headless --frame-hashes " + whole, kAlone).status, 0);
  // Standard output is a pipe this test stops reading: the run waits on it
  // with the show under way, and takes the signal there.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::string cmd = "exec env " + kPieces + "60 " SHOW386_BINARY_DIR "/show386 --headless --frame-hashes - 2>" + err;
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  while (got.size() < 60000) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(pid, SIGTERM);
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 143) << readFile(err);
  std::ofstream(cut) << got;
  std::vector<std::string> c = lines(got), w = lines(readFile(whole));
  ASSERT_GT(c.size(), 1500u);
  ASSERT_LT(c.size(), w.size());
  for (std::size_t i = 0; i < c.size(); ++i) ASSERT_EQ(c[i], w[i]) << "line " << i;
  for (const std::string& f : {whole, cut, err}) std::remove(f.c_str());
}

// A copy that dies fails the file (one line, status 2, the old file kept);
// and the copies never outlive the run.
TEST(FrameHashPieces, ACopyThatDiesFailsTheFileAndNoneOutlivesTheRun) {
  std::string path = tempPath("dies.txt"), err = tempPath("dies.err");
  for (bool killParent : {false, true}) {
    SCOPED_TRACE(killParent ? "the run killed" : "a copy killed");
    std::ofstream(path) << "keep\n";
    pid_t pid = startShow386("--headless --until 60 --frame-hashes " + path, kPieces + "1500", err);
    std::vector<pid_t> copies;
    auto start = std::chrono::steady_clock::now();
    while (copies.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      copies = childrenOf(pid);
      if (copies.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_FALSE(copies.empty());
    ::kill(killParent ? pid : copies[0], SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (killParent) {
      bool allGone = false;
      for (int i = 0; i < 200 && !allGone; ++i) {
        allGone = gone(copies[0]);
        if (!allGone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(allGone) << "copy " << copies[0] << " lives on";
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 2);
      std::vector<std::string> said = lines(readFile(err));
      ASSERT_FALSE(said.empty());
      EXPECT_NE(said.back().find("show386: frame hashes for '" + path + "'"), std::string::npos) << said.back();
      EXPECT_NE(said.back().find("killed by signal 9"), std::string::npos) << said.back();
    }
    EXPECT_EQ(readFile(path), "keep\n");
  }
  std::remove(path.c_str());
  std::remove(err.c_str());
}
