// The sound card makes no samples while nothing takes its sound, yet a
// listener that starts mid-show hears exactly the same span of the show's
// sound as one that listened from the start.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/core/cli.h"
#include "host/core/run.h"

namespace {

host::RunOptions showOptions() {
  host::RunOptions options;
  options.platform.environment = host::environmentFor(host::Options{});
  return options;
}

// The whole show's sound, taken at every refresh as the WAV writer takes it.
std::vector<std::int16_t> wholeSound() {
  host::ShowRun run(showOptions());
  std::vector<std::int16_t> sound;
  host::RunHooks wav;
  wav.onSound = [&](host::ShowRun&, const std::vector<std::int16_t>& s) {
    sound.insert(sound.end(), s.begin(), s.end());
  };
  run.listen(wav);
  EXPECT_TRUE(run.run().exited);
  return sound;
}

struct Listening {
  machine::Time from, pauseAt, resumeAt;  // pauseAt = kNever: listening to the end
};

}  // namespace

TEST(LateListener, HearsTheSameSpanOfTheShowAsAListenerFromTheStart) {
  const std::vector<std::int16_t> whole = wholeSound();
  ASSERT_GT(whole.size(), 2u * 44100 * 140);
  using machine::picosFromMillis;
  for (Listening l : {Listening{picosFromMillis(37'310), machine::kNever, machine::kNever},
                      Listening{picosFromMillis(90'077), machine::kNever, machine::kNever},
                      Listening{picosFromMillis(12'000), picosFromMillis(20'000), picosFromMillis(61'505)}}) {
    SCOPED_TRACE(machine::secondsFromPicos(l.from));
    host::ShowRun run(showOptions());
    machine::Gf1& card = *run.machine().gf1();
    // Pieces of the sound, each at the frame where it starts.
    std::vector<std::pair<std::uint64_t, std::vector<std::int16_t>>> heard;
    bool listening = false;
    auto take = [&] {
      card.catchUp();
      std::vector<std::int16_t> s;
      card.takeAudio(s);
      if (listening) heard.back().second.insert(heard.back().second.end(), s.begin(), s.end());
    };
    auto listen = [&](bool on) {
      take();
      card.setListened(on);
      listening = on;
      if (on) heard.push_back({card.framesProduced(), {}});
    };
    host::RunHooks hooks;
    run.listen(hooks);
    hooks.onRefresh = [&](host::ShowRun&) {
      machine::Time now = run.machine().now();
      if (!listening && now >= l.from && heard.empty())
        listen(true);
      else if (listening && now >= l.pauseAt && heard.size() == 1)
        listen(false);
      else if (!listening && now >= l.resumeAt && heard.size() == 1)
        listen(true);
      else
        take();
    };
    ASSERT_TRUE(run.run().exited);
    take();
    ASSERT_EQ(heard.size(), l.pauseAt == machine::kNever ? 1u : 2u);
    for (const auto& [frame, sound] : heard) {
      ASSERT_GT(sound.size(), 44100u);
      ASSERT_LE(2 * frame + sound.size(), whole.size());
      std::size_t from = static_cast<std::size_t>(2 * frame);
      EXPECT_TRUE(std::equal(sound.begin(), sound.end(), whole.begin() + static_cast<std::ptrdiff_t>(from)))
          << "piece from frame " << frame;
    }
    // Listening to the end: the last piece ends where the whole show's does.
    EXPECT_EQ(2 * heard.back().first + heard.back().second.size(), whole.size());
  }
}
