#pragma once
// Virtual time of the machine: signed 64-bit picoseconds since power-on.
// Every device derives its own schedule from exact integer arithmetic on
// this clock, so two runs with the same inputs see the same instants.
#include <cstdint>

namespace machine {

using Time = std::int64_t;

inline constexpr Time kPicosPerSecond = 1'000'000'000'000LL;
inline constexpr Time kNever = INT64_MAX;

constexpr Time picosFromMicros(std::int64_t us) { return us * 1'000'000LL; }
constexpr Time picosFromMillis(std::int64_t ms) { return ms * 1'000'000'000LL; }

// ticks / rateHz seconds, rounded up to the next picosecond: the first
// instant at which `ticks` periods of a rateHz clock have fully elapsed.
constexpr Time picosFromTicks(std::int64_t ticks, std::int64_t rateHz) {
  __int128 p = static_cast<__int128>(ticks) * kPicosPerSecond;
  return static_cast<Time>((p + rateHz - 1) / rateHz);
}

// Whole periods of a rateHz clock that have elapsed in `t` picoseconds.
constexpr std::int64_t ticksFromPicos(Time t, std::int64_t rateHz) {
  __int128 p = static_cast<__int128>(t) * rateHz;
  return static_cast<std::int64_t>(p / kPicosPerSecond);
}

inline double secondsFromPicos(Time t) { return static_cast<double>(t) / 1e12; }

}  // namespace machine
