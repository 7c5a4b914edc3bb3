// The show as a video file through ffmpeg, and the ways that can fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "support/runBinary.h"

using namespace testing_support;

namespace {
bool haveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0; }

std::string probe(const std::string& path) {
  std::string out = tempPath("probe.txt");
  std::string cmd = "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,avg_frame_rate "
                    "-show_entries format=duration -of compact '" + path + "' >" + out + " 2>&1";
  std::system(cmd.c_str());
  std::string text = readFile(out);
  std::remove(out.c_str());
  return text;
}

// Files in `dir` whose name starts with `prefix` (temporaries left behind).
int leftovers(const std::string& dir, const std::string& prefix) {
  std::string out = tempPath("ls.txt");
  std::system(("ls -a '" + dir + "' > " + out).c_str());
  int n = 0;
  for (const std::string& l : lines(readFile(out))) n += l.rfind(prefix, 0) == 0;
  std::remove(out.c_str());
  return n;
}
}  // namespace

TEST(Video, Mp4WithBothStreamsAtTheRefreshRateAndTheShowsDuration) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::string path = tempPath("clip.mp4");
  BinaryResult r = runShow386("--headless --until 3 --video " + path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string info = probe(path);
  EXPECT_NE(info.find("codec_name=h264|codec_type=video|width=1280|height=960"), std::string::npos) << info;
  EXPECT_NE(info.find("r_frame_rate=125875/1796|avg_frame_rate=125875/1796"), std::string::npos) << info;
  EXPECT_NE(info.find("codec_name=aac|codec_type=audio"), std::string::npos) << info;
  double duration = std::atof(info.substr(info.find("format|duration=") + 16).c_str());
  EXPECT_NEAR(duration, 3.0, 1.0 / 70);
  EXPECT_EQ(lines(r.err).size(), 1u) << r.err;  // not a terminal: one final line
  EXPECT_NE(r.err.find("wrote"), std::string::npos);
  std::remove(path.c_str());
}

TEST(Video, WebmIsVp9AndOpus) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::string path = tempPath("clip.webm");
  BinaryResult r = runShow386("--headless --until 1 --video " + path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string info = probe(path);
  EXPECT_NE(info.find("codec_name=vp9"), std::string::npos) << info;
  EXPECT_NE(info.find("codec_name=opus"), std::string::npos) << info;
  std::remove(path.c_str());
}

TEST(Video, MissingOrFailingFfmpegIsOneLineStatusTwoAndNoFile) {
  std::string dir = tempPath("video-dir");
  ::mkdir(dir.c_str(), 0755);
  std::string path = dir + "/out.mp4";
  // No ffmpeg on the PATH at all.
  BinaryResult missing = runShow386("--headless --until 1 --video " + path, "PATH=/nonexistent");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(lines(missing.err).size(), 1u) << missing.err;
  EXPECT_NE(missing.err.find("ffmpeg"), std::string::npos);
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  // An ffmpeg that fails: nothing under the name given, no temporaries.
  std::string bin = dir + "/bin";
  ::mkdir(bin.c_str(), 0755);
  std::system(("printf '#!/bin/sh\\ncat >/dev/null\\nexit 1\\n' > " + bin + "/ffmpeg && chmod +x " + bin + "/ffmpeg").c_str());
  BinaryResult failing = runShow386("--headless --until 1 --video " + path, "PATH=" + bin + ":/usr/bin:/bin");
  EXPECT_EQ(failing.status, 2);
  EXPECT_EQ(lines(failing.err).size(), 1u) << failing.err;
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  EXPECT_EQ(leftovers(dir, ".out.mp4"), 0);
  // A file name that is not a video.
  BinaryResult wrong = runShow386("--headless --until 1 --video " + dir + "/out.avi");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find(".mp4 or .webm"), std::string::npos);
  std::system(("rm -rf '" + dir + "'").c_str());
}
