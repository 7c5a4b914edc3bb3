#pragma once
// Values stored little-endian in the program image, read in place: one at
// an address, or a table of 16-bit entries by index. Every table, mesh and
// script the effects read goes through these.
#include <cstddef>
#include <cstdint>

namespace show {

inline std::uint16_t storedWord(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::int16_t storedSignedWord(const std::uint8_t* p) { return static_cast<std::int16_t>(storedWord(p)); }
inline std::uint32_t storedDword(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(storedWord(p)) | static_cast<std::uint32_t>(storedWord(p + 2)) << 16;
}

// A table of 16-bit entries, signed or not as Word says.
template <typename Word>
struct StoredTable {
  const std::uint8_t* bytes;
  Word operator[](std::size_t i) const { return static_cast<Word>(storedWord(bytes + 2 * i)); }
};

}  // namespace show
