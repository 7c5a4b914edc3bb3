#pragma once
#include <cstdint>

namespace show {

// 5121 entries of sin(2*pi*k/4096) in 16.16, one and a quarter circles.
inline constexpr int kSineEntries = 5121;
extern std::int32_t sineTable[kSineEntries];
// The cosine view: the same storage from entry 1024 on.
inline std::int32_t* const cosTable = sineTable + 1024;

void buildSineTable();
std::uint32_t intSqrt(std::uint32_t n);

}  // namespace show
