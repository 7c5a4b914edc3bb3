#pragma once
// The song as the replay reads it: the header's order list, the pattern
// block, the 31 sample slots with their card addresses, and the period and
// card frequency tables.
#include <array>
#include <cstdint>

namespace show {

inline constexpr int kSlotCount = 31;
inline constexpr int kNoteCount = 36;
inline constexpr int kHighestTablePeriod = 856;  // noteOfPeriod covers 0..856
inline constexpr int kFreqTableSize = 909;       // freqOfPeriod covers 0..908

extern std::uint8_t songLength;
extern std::uint8_t restartPosition;
extern std::uint8_t orderTable[128];
// The patterns, copied verbatim: 64 rows of channelCount 4-byte cells each.
extern std::uint8_t* patternData;
extern std::uint16_t patternCount;
extern std::uint32_t dramNext;

// SampleSlot as parallel tables, indexed by the sample number 1..31 (entry
// 0 stays zero: "no sample").
struct SampleSlots {
  std::uint32_t cardAddress[kSlotCount + 1];
  std::uint16_t length[kSlotCount + 1];
  std::uint16_t volume[kSlotCount + 1];
  std::uint16_t finetune[kSlotCount + 1];
  std::uint16_t loopStart[kSlotCount + 1];
  std::uint16_t loopLength[kSlotCount + 1];
};
extern SampleSlots sampleSlots;

// Periods by finetune row (0..7 = 0..+7, 8..15 = -8..-1) and note 0..35.
extern const std::uint16_t periodTable[16][kNoteCount];
// Note 0..35 of a period 0..856, by row 0 of periodTable.
extern const std::array<std::uint8_t, kHighestTablePeriod + 1> noteOfPeriod;
// Card frequency-control values for periods 0..908 (0 below 108).
extern std::uint16_t freqOfPeriod[kFreqTableSize];

// The note of any period a cell or a finetune row can hold: periods beyond
// the table (above 856) are taken as the lowest note.
inline int noteOf(std::uint16_t period) { return period > kHighestTablePeriod ? 0 : noteOfPeriod[period]; }

// Reads a module image: header, orders, the pattern block (out-of-memory
// exit when it cannot be allocated), the slots, and uploads the samples back
// to back from card address 0.
void loadModule(const std::uint8_t* image);
void computeFreqOfPeriod();

}  // namespace show
