// The show as a video file through ffmpeg, and the ways that can fail.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "support/runBinary.h"

using namespace testing_support;

namespace {
bool haveFfmpeg() {
  return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0;
}

std::string probe(const std::string& path) {
  std::string out = tempPath("probe.txt");
  std::string cmd =
      "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,avg_frame_rate "
      "-show_entries format=duration -of compact '" +
      path + "' >" + out + " 2>&1";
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
  std::system(
      ("printf '#!/bin/sh\\ncat >/dev/null\\nexit 1\\n' > " + bin + "/ffmpeg && chmod +x " + bin + "/ffmpeg").c_str());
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

namespace {
// Raw RGB bytes of one picture through ffmpeg: a PNG, or frame `n` of a
// video decoded as its tags say (or with the matrix forced), at 640 x 480.
std::string rgbOf(const std::string& path, int n = -1, const std::string& matrix = "") {
  std::string out = tempPath("frame.rgb");
  std::string vf = n < 0 ? "null" : "select=eq(n\\," + std::to_string(n) + "),scale=640:480:flags=area";
  std::string tail = ",format=rgb24";
  if (!matrix.empty()) vf += ":in_color_matrix=" + matrix;
  if (n >= 0) vf += tail;
  std::string cmd =
      "ffmpeg -v error -y -i '" + path + "' -vf '" + vf + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 " + out + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::string bytes = readFile(out);
  std::remove(out.c_str());
  return bytes;
}

// The largest difference of one colour component between two pictures,
// each averaged over 16 x 16 blocks: the compression's noise averages out,
// a shift of colour does not.
double largestBlockShift(const std::string& a, const std::string& b) {
  double worst = 0;
  for (int by = 0; by < 480; by += 16)
    for (int bx = 0; bx < 640; bx += 16)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int y = by; y < by + 16; ++y)
          for (int x = bx; x < bx + 16; ++x) {
            std::size_t i = (static_cast<std::size_t>(y) * 640 + x) * 3 + c;
            sum += static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
          }
        worst = std::max(worst, std::abs(sum / 256));
      }
  return worst;
}
}  // namespace

TEST(Video, ChaptersAtTheStepsATitleAndColourTagsTheDecodedFrameMatches) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  for (const char* ending : {".mp4", ".webm"}) {
    SCOPED_TRACE(ending);
    std::string video = tempPath(std::string("chapters") + ending), hashes = tempPath("chapters.hashes"),
                png = tempPath("chapters.png");
    // Keys move effect B, the most colourful, to the first seconds.
    const std::string keys = "--headless --key 1:space --key 1.5:space --until 9 ";
    BinaryResult r = runShow386(keys + "--video " + video + " --frame-hashes " + hashes);
    ASSERT_EQ(r.status, 0) << r.err;

    std::string out = tempPath("chapters.txt");
    std::system(("ffprobe -v error -show_chapters -show_entries format_tags=title:stream=codec_type,color_space,"
                 "color_primaries,color_transfer,color_range -of compact '" +
                 video + "' >" + out + " 2>&1")
                    .c_str());
    std::string info = readFile(out);
    std::remove(out.c_str());
    EXPECT_NE(info.find("codec_type=video|color_range=tv|color_space=bt709|color_transfer=bt709|color_primaries=bt709"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("format|tag:title=show386"), std::string::npos) << info;
    // File time 0 is the first refresh; the steps as --list-steps gives them.
    std::vector<std::string> frameLines = lines(readFile(hashes));
    ASSERT_FALSE(frameLines.empty());
    double first = std::stod(frameLines[0].substr(frameLines[0].find(' ') + 1));
    std::vector<std::pair<std::string, double>> chapters;
    std::regex re(R"(start_time=([0-9.]+)\|end=[0-9]+\|end_time=[0-9.]+\|tag:title=([a-z-]+))");
    for (auto it = std::sregex_iterator(info.begin(), info.end(), re); it != std::sregex_iterator(); ++it)
      chapters.push_back({(*it)[2], std::stod((*it)[1])});
    std::vector<std::pair<std::string, double>> steps;
    for (const std::string& l : lines(runShow386(keys + "--list-steps").out)) {
      std::istringstream s(l);
      double t;
      std::string name;
      s >> t >> name;
      steps.push_back({name, steps.empty() ? 0.0 : t - first});  // the first opens the file
    }
    ASSERT_EQ(chapters.size(), 4u) << info;
    ASSERT_EQ(chapters.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(chapters[i].first, steps[i].first);
      EXPECT_NEAR(chapters[i].second, steps[i].second, 0.0011);
    }

    // Frame n of the file is what the screen showed at first + n / rate.
    // One well clear of a refresh (the PNG's instant is to the microsecond).
    const double period = 1796.0 / 125875;
    std::vector<double> refreshes;
    for (const std::string& l : frameLines) refreshes.push_back(std::stod(l.substr(l.find(' ') + 1)));
    int n = static_cast<int>((8.3 - first) / period);
    for (;; ++n) {
      double t = first + n * period;
      auto after = std::upper_bound(refreshes.begin(), refreshes.end(), t);
      if (after != refreshes.end() && *after - t > 0.002 && t - *(after - 1) > 0.002) break;
    }
    char at[64];
    std::snprintf(at, sizeof at, "--png-at %.6f:", first + n * period);
    ASSERT_EQ(runShow386(keys + at + png).status, 0);
    std::string expected = rgbOf(png);
    std::string decoded = rgbOf(video, n);
    ASSERT_EQ(expected.size(), 640u * 480 * 3);
    ASSERT_EQ(decoded.size(), expected.size());
    // Sharp saturated lines lose a little to the chroma's half resolution
    // (about 3 levels without any codec); the other matrix shifts twice that.
    double shift = largestBlockShift(decoded, expected);
    double other = largestBlockShift(rgbOf(video, n, "bt601"), expected);
    EXPECT_LT(shift, 5.5);
    EXPECT_GT(other, 8.0);
    for (const std::string& f : {video, hashes, png}) std::remove(f.c_str());
  }
}

namespace {
// A number ffprobe gives for a stream or the format ("stream=duration").
double probeNumber(const std::string& path, const std::string& select, const std::string& entry) {
  std::string out = tempPath("probe-number.txt");
  std::system(("ffprobe -v error " + select + " -count_frames -show_entries " + entry + " -of csv=p=0 '" + path +
               "' >" + out + " 2>&1")
                  .c_str());
  double v = std::atof(readFile(out).c_str());
  std::remove(out.c_str());
  return v;
}

// The lowest PSNR over the frames of two videos taken frame by frame.
double lowestPsnr(const std::string& a, const std::string& b) {
  std::string stats = tempPath("psnr.txt");
  std::system(("ffmpeg -v error -i '" + a + "' -i '" + b +
               "' -lavfi '[0:v]settb=1,setpts=N[x];[1:v]settb=1,setpts=N[y];"
               "[x][y]psnr=stats_file=" +
               stats + "' -f null - >/dev/null 2>&1")
                  .c_str());
  double lowest = 1000;
  int frames = 0;
  std::regex re(R"(psnr_avg:([0-9.]+|inf))");
  for (const std::string& l : lines(readFile(stats))) {
    std::smatch m;
    ++frames;
    if (std::regex_search(l, m, re) && m[1] != "inf") lowest = std::min(lowest, std::stod(m[1]));
  }
  std::remove(stats.c_str());
  return frames > 0 ? lowest : 0;
}
}  // namespace

// Encoded in pieces side by side and joined, the file is the one a single
// encoder makes: the run's length to the frame, the sound as long, the same
// picture in every frame, also where a piece ends inside a run of repeated
// pictures (which must keep their time).
TEST(Video, PiecesJoinToTheRunsLengthAndFrames) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string run = "--headless --key 1:space --key 3:space --until 6 ";
  std::string hashes = tempPath("pieces.hashes");
  ASSERT_EQ(runShow386(run + "--frame-hashes " + hashes).status, 0);
  std::vector<std::pair<double, std::string>> refreshes;
  for (const std::string& l : lines(readFile(hashes))) {
    std::istringstream s(l);
    int n;
    double t;
    std::string h;
    s >> n >> t >> h;
    refreshes.push_back({t, h});
  }
  ASSERT_FALSE(refreshes.empty());
  const double period = 1796.0 / 125875, first = refreshes[0].first;
  auto pictureOf = [&](int k) {
    double t = first + k * period;
    auto after = std::upper_bound(refreshes.begin(), refreshes.end(), std::make_pair(t, std::string("~")));
    return (after - 1)->second;
  };
  // A first piece that ends between two frames of one still picture, two
  // seconds in (past the DOS prompt).
  int still = 140;
  while (!(pictureOf(still) == pictureOf(still + 1) && pictureOf(still + 1) == pictureOf(still + 2))) ++still;
  ASSERT_LT(still, 400);
  const std::string pieceFrames = std::to_string(still + 1);
  const int frames = static_cast<int>(std::floor((6.0 - first) / period)) + 1;

  for (const char* ending : {".mp4", ".webm"}) {
    SCOPED_TRACE(ending);
    std::string pieces = tempPath(std::string("pieces") + ending), single = tempPath(std::string("single") + ending);
    BinaryResult p =
        runShow386(run + "--video " + pieces, "SHOW386_VIDEO_WORKERS=3 SHOW386_VIDEO_PIECE_FRAMES=" + pieceFrames);
    ASSERT_EQ(p.status, 0) << p.err;
    BinaryResult s = runShow386(run + "--video " + single, "SHOW386_VIDEO_WORKERS=1");
    ASSERT_EQ(s.status, 0) << s.err;
    const std::string video = "-select_streams v:0", sound = "-select_streams a:0";
    EXPECT_EQ(probeNumber(pieces, video, "stream=nb_read_frames"), frames);
    EXPECT_EQ(probeNumber(single, video, "stream=nb_read_frames"), frames);
    EXPECT_NEAR(probeNumber(pieces, "", "format=duration"), probeNumber(single, "", "format=duration"), period);
    if (std::string(ending) == ".mp4") {
      // Frame n is the screen at first + n / rate, so the pictures last
      // from the first refresh to the end of the run; the sound from the
      // start of the run (WebM keeps no length of a stream to compare).
      EXPECT_NEAR(probeNumber(pieces, video, "stream=duration"), 6.0 - first, period);
      double soundLength = probeNumber(pieces, sound, "stream=duration");
      EXPECT_NEAR(soundLength, probeNumber(single, sound, "stream=duration"), 0.001);
      EXPECT_NEAR(soundLength, 6.0, period);
    }
    // A picture out of place would differ from its neighbour in the
    // moving parts by far more than two encodings of it do.
    EXPECT_GT(lowestPsnr(pieces, single), 32.0);
    std::remove(pieces.c_str());
    std::remove(single.c_str());
  }
  std::remove(hashes.c_str());
}
