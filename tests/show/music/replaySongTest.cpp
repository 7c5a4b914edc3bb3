// The song through the whole show, on the machine's own card: heard from
// the start, never clipped, faded by the finale and silent at its end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/core/run.h"

namespace {

struct ShowAudio {
  std::vector<std::int16_t> samples;   // stereo, 44.1 kHz
  std::vector<std::size_t> atRefresh;  // stereo frames heard by each refresh
};

ShowAudio playWholeShow() {
  host::RunOptions options;
  options.platform.environment.push_back("ULTRASND=240,3,3,5,5");
  host::ShowRun run(options);
  ShowAudio a;
  host::RunHooks hooks;
  hooks.onSound = [&](host::ShowRun&, const std::vector<std::int16_t>& s) {
    a.samples.insert(a.samples.end(), s.begin(), s.end());
  };
  hooks.onRefresh = [&](host::ShowRun&) { a.atRefresh.push_back(a.samples.size() / 2); };
  run.listen(hooks);
  host::RunResult r = run.run();
  EXPECT_TRUE(r.exited);
  return a;
}

double rms(const ShowAudio& a, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = 2 * from; i < 2 * to; ++i) sum += static_cast<double>(a.samples[i]) * a.samples[i];
  return std::sqrt(sum / static_cast<double>(2 * (to - from)));
}

TEST(ReplaySong, PlaysThroughTheShowAndTheFinaleSilencesIt) {
  ShowAudio a = playWholeShow();
  ASSERT_GT(a.atRefresh.size(), 200u);
  const std::size_t rate = 44100;
  std::size_t frames = a.samples.size() / 2;

  int clipped = 0;
  for (std::int16_t v : a.samples) clipped += (v == 32767 || v == -32768);
  EXPECT_EQ(clipped, 0);

  // The last refresh is the finale's hundredth; its ninetieth leaves the
  // master volume at 0, which the next card tick (19.84 ms) ramps to the
  // card's floor volume: a few steps of the last bit, about -84 dBFS.
  std::size_t ninetieth = a.atRefresh[a.atRefresh.size() - 11];
  std::size_t quiet = ninetieth + rate * 21 / 1000;
  ASSERT_LT(quiet, frames);
  int loudest = 0;
  for (std::size_t i = 2 * quiet; i < a.samples.size(); ++i) loudest = std::max(loudest, std::abs(a.samples[i]));
  EXPECT_LE(loudest, 4);

  // Heard at full level every ten seconds up to the finale, and fading in it.
  std::size_t finale = a.atRefresh[a.atRefresh.size() - 100];
  for (std::size_t from = rate; from + 10 * rate < finale; from += 10 * rate)
    EXPECT_GT(rms(a, from, from + 10 * rate), 1000.0) << "from " << from / rate << " s";
  std::size_t fadeStart = a.atRefresh[a.atRefresh.size() - 50];
  EXPECT_LT(rms(a, fadeStart + (ninetieth - fadeStart) * 3 / 4, ninetieth), rms(a, finale, fadeStart) / 2);
}

}  // namespace
