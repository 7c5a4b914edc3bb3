// The module loader. The image is trusted: nothing is validated beyond the
// rules the loader needs to find every part of it.
#include "show/music/module.h"

#include "show/frame/programImage.h"
#include "show/frame/sequencer.h"
#include "show/music/card.h"
#include "show/music/replay.h"

namespace show {

// Turns a song image into what the replay plays from: the order list and a copy of the pattern
// block, the sample slot tables, and the sample bytes, which go to card memory. loadModule sizes
// the pattern block by channelCount and uploads through the card's ports, so initPlayerWith sets
// the channel count, computes the ports and resets the card first. The frequency table is built
// separately, by computeFreqOfPeriod, which startSong runs before it hands the tick over. During
// play rowTick walks the patterns through orderTable, and takeSample copies a slot into its
// channel.
std::uint8_t songLength;
std::uint8_t restartPosition;
std::uint8_t orderTable[128];
std::uint8_t* patternData;
std::uint16_t patternCount;
// The next unused card address; after a load it equals the number of sample bytes uploaded.
std::uint32_t dramNext;
SampleSlots sampleSlots;
std::uint16_t freqOfPeriod[kFreqTableSize];

// Row 8 is row 0 moved by one note, with 907 in front. That is the longest period here and still
// indexes freqOfPeriod, whose last entry is 908.
constexpr std::uint16_t periodTable[16][kNoteCount] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
};

namespace {

// A period between two notes of row 0 belongs to the lower note, the
// longer period; everything at or below the top note is the top note.
constexpr std::array<std::uint8_t, kHighestTablePeriod + 1> buildNoteOfPeriod() {
  std::array<std::uint8_t, kHighestTablePeriod + 1> t{};
  int n = kNoteCount - 1;
  // One pass is enough because row 0 falls from note to note: as p grows, n can only go down.
  // Periods 0..113 give note 35, 114..120 give 34, and 809..856 give 0.
  for (int p = 0; p <= kHighestTablePeriod; ++p) {
    while (n > 0 && p > periodTable[0][n]) --n;
    t[p] = static_cast<std::uint8_t>(n);
  }
  return t;
}

// Words in the image are high byte first: the bytes 0x01 0x02 read as 258.
std::uint16_t word(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

StoredValues stored([] {
  songLength = 0;
  restartPosition = 0;
  for (std::uint8_t& o : orderTable) o = 0;
  patternData = nullptr;
  patternCount = 0;
  dramNext = 0;
  sampleSlots = SampleSlots{};
  for (std::uint16_t& f : freqOfPeriod) f = 0;
});

}  // namespace

const std::array<std::uint8_t, kHighestTablePeriod + 1> noteOfPeriod = buildNoteOfPeriod();

void loadModule(const std::uint8_t* image) {
  songLength = image[950];
  restartPosition = image[951];
  std::uint8_t highest = 0;
  for (int i = 0; i < 128; ++i) {
    orderTable[i] = image[952 + i];
    if (orderTable[i] > highest) highest = orderTable[i];
  }
  // Every entry counts, also those past the song's end: the block must hold
  // whatever pattern a jump could reach.
  patternCount = static_cast<std::uint16_t>(highest + 1);

  // A pattern takes 64 rows of 4 bytes per channel, hence the 256. With 4 channels, 10 patterns
  // make 10240 bytes. The sample data is found by stepping over this size, so a wrong channelCount
  // would misplace every sample as well.
  std::uint32_t blockSize = static_cast<std::uint32_t>(patternCount) * channelCount * 256;
  patternData = static_cast<std::uint8_t*>(allocateOrExit(blockSize));
  // The order list ends at 1080; the four bytes after it are skipped unread.
  const std::uint8_t* cursor = image + 1084;
  for (std::uint32_t i = 0; i < blockSize; ++i) patternData[i] = cursor[i];
  cursor += blockSize;

  dramNext = 0;
  for (int s = 1; s <= kSlotCount; ++s) {
    // The 31 headers of 30 bytes fill offsets 20 to 949, right up to the song length at 950.
    const std::uint8_t* header = image + 20 + (s - 1) * 30;
    std::uint16_t words = word(header + 22);
    std::uint16_t length = 0;
    if (words <= 2) {
      // Too short to play: the slot stays empty, but its bytes are still
      // in the file and must be stepped over.
      sampleSlots.cardAddress[s] = 0;
      cursor += 2 * words;
    } else {
      length = static_cast<std::uint16_t>(2 * words);
      sampleSlots.cardAddress[s] = dramNext;
      uploadToCard(dramNext, cursor, length);
      dramNext += length;
      cursor += length;
    }
    sampleSlots.length[s] = length;
    // The mask keeps the value in 0..15, a valid row of periodTable.
    sampleSlots.finetune[s] = header[24] & 0x0F;
    // Stored as read; takeSample brings 64 and above down to 63.
    sampleSlots.volume[s] = header[25];
    std::uint16_t loopStart = static_cast<std::uint16_t>(2 * word(header + 26));
    std::uint16_t loopLength = static_cast<std::uint16_t>(2 * word(header + 28));
    // A loop running past the sample is cut at its end: with length 1000, start 600 and loop
    // length 800, 400 remain. The sum is taken as int, so it does not wrap at 16 bits.
    if (loopStart + loopLength > length) loopLength = static_cast<std::uint16_t>(length - loopStart);
    sampleSlots.loopStart[s] = loopStart;
    sampleSlots.loopLength[s] = loopLength;
  }
}

// FC(p) = q / 43 rounded half up, q = 3579364 / p: the card's 44100 output
// samples a second at 14 voices, over the 1024 steps of a sample.
void computeFreqOfPeriod() {
  for (int p = 0; p < kFreqTableSize; ++p) {
    // 108 is the shortest period in periodTable. The early exit also keeps period 0, which a note
    // cut leaves in the channel, away from the division.
    if (p < 108) {
      freqOfPeriod[p] = 0;
      continue;
    }
    std::uint32_t q = 3579364u / static_cast<std::uint32_t>(p);
    // Scaling by 100 lets integers do the rounding, 2150 being half of 4300. Period 428 gives q =
    // 8363, then 838450 / 4300 = 194.
    freqOfPeriod[p] = static_cast<std::uint16_t>((q * 100 + 2150) / 4300);
  }
}

}  // namespace show
