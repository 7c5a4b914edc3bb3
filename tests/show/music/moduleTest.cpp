// Loading a module: slots, card placement, loop bounds, the pattern block,
// the derived tables, and the song the show carries.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "assets/embedded.h"
#include "platform/services.h"
#include "show/music/module.h"
#include "show/music/moduleBuilder.h"

namespace {

using music_test::ModuleBuilder;
using music_test::PlayerPc;
using show::sampleSlots;

// A slot of 0, 1 or 2 words is empty but its bytes are in the file: the
// next samples must still be read from their own places.
TEST(ModuleLoad, EmptySlotsStepOverTheirBytes) {
  for (int words : {0, 1, 2}) {
    SCOPED_TRACE("empty slot of " + std::to_string(words) + " words");
    ModuleBuilder b;
    b.orders({0});
    b.slot(1, {.words = words, .fill = 0x10});
    b.slot(2, {.words = 8, .fill = 0x40});
    b.slot(4, {.words = 3, .fill = 0x80});
    PlayerPc pc(b.build());
    pc.start();

    EXPECT_EQ(sampleSlots.length[1], 0);
    EXPECT_EQ(sampleSlots.cardAddress[1], 0u);
    EXPECT_EQ(sampleSlots.cardAddress[2], 0u);
    EXPECT_EQ(sampleSlots.length[2], 16);
    EXPECT_EQ(sampleSlots.cardAddress[4], 16u);
    EXPECT_EQ(sampleSlots.length[4], 6);
    EXPECT_EQ(show::dramNext, 22u);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(pc.card.dram[i], 0x40 + i) << i;
    for (int i = 0; i < 6; ++i) ASSERT_EQ(pc.card.dram[16 + i], 0x80 + i) << i;
    EXPECT_EQ(pc.card.dram[22], 0);
  }
}

TEST(ModuleLoad, HeaderFieldsAndLoopClamp) {
  struct Case {
    int words, loopStart, loopLength;
    int wantStart, wantLength;
  };
  const Case cases[] = {
      {25, 10, 20, 20, 30},  // runs past the end: cut to the sample
      {25, 0, 25, 0, 50},    // exactly the whole sample
      {25, 4, 1, 8, 2},      // one word: one-shot, kept as it is
      {0, 0, 1, 0, 0},       // empty slot: its length is 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words * 100 + c.loopStart);
    ModuleBuilder b;
    b.orders({0});
    b.slot(3, {.words = c.words,
               .finetune = 0xF7,
               .volume = 64,
               .loopStartWords = c.loopStart,
               .loopLengthWords = c.loopLength});
    PlayerPc pc(b.build());
    pc.start();
    EXPECT_EQ(sampleSlots.loopStart[3], c.wantStart);
    EXPECT_EQ(sampleSlots.loopLength[3], c.wantLength);
    EXPECT_EQ(sampleSlots.finetune[3], 7);  // low four bits only
    EXPECT_EQ(sampleSlots.volume[3], 64);   // stored as it is; the player caps it
  }
}

// A loop of one word (2 bytes) is no loop; from two words (4 bytes) the
// voice loops and ends at the loop's end.
TEST(ModuleLoad, LoopedFromTwoWords) {
  struct Case {
    int loopStart, loopLength;
    std::uint16_t mode, end;
  };
  const Case cases[] = {{0, 1, 0x00, 50}, {10, 2, 0x08, 24}, {5, 15, 0x08, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loopLength);
    ModuleBuilder b;
    b.orders({0});
    b.slot(1, {.words = 25, .loopStartWords = c.loopStart, .loopLengthWords = c.loopLength});
    b.cell(0, 0, 0, 1, 428);
    PlayerPc pc(b.build());
    pc.start();
    pc.ticks(2);
    EXPECT_EQ(music_test::channel(0).voiceMode, c.mode);
    EXPECT_EQ(music_test::channel(0).sampleEnd, c.end);
    EXPECT_EQ(pc.card.regs[0][0x00], c.mode);  // the voice runs in that mode
    EXPECT_EQ(pc.card.address(0, 0x04), c.end);
  }
}

// Every order entry counts for the block, also entries past the song's end;
// the samples follow the last of those patterns in the file.
TEST(ModuleLoad, PatternBlockCoversEveryOrderEntry) {
  ModuleBuilder b;
  b.orders({0, 1});
  b.orderEntry(100, 5);
  b.cell(5, 63, 3, 1, 428, 0xC, 0x21);
  b.slot(1, {.words = 4, .fill = 0x30});
  std::vector<std::uint8_t> image = b.build();
  PlayerPc pc(image);
  pc.start();

  EXPECT_EQ(show::patternCount, 6);
  const std::uint8_t* last = show::patternData + 5 * 1024 + 63 * 16 + 12;
  EXPECT_EQ(last[1], 428 & 0xFF);
  EXPECT_EQ(last[3], 0x21);
  for (std::size_t i = 0; i < 6 * 1024; ++i) ASSERT_EQ(show::patternData[i], image[1084 + i]) << i;
  EXPECT_EQ(pc.card.dram[0], 0x30);
  EXPECT_EQ(pc.card.dram[7], 0x37);
}

TEST(ModuleLoad, NoRoomForThePatternsEndsTheProgram) {
  ModuleBuilder b;
  b.orders({0});
  PlayerPc pc(b.build());
  std::string printed;
  pc.pc.platform.consoleOut = [&](std::string_view s) { printed += s; };
  pc.pc.platform.setArenaTops({pc.pc.platform.conventionalLimit(), pc.pc.platform.extendedLimit()});
  EXPECT_THROW(show::initPlayerWith(pc.image.data()), platform::ExitToDos);
  EXPECT_NE(printed.find("Couldn't allocate memory for the program!"), std::string::npos);
  EXPECT_EQ(pc.pc.platform.videoMode(), 3);
  // The song is stopped on the way out: the card is held in reset.
  EXPECT_EQ(pc.card.global[0x4C], 0x00);
}

TEST(ModuleTables, NoteOfPeriodAndCardFrequency) {
  const std::pair<int, int> notes[] = {{428, 12}, {429, 11}, {427, 12}, {113, 35}, {100, 35}, {856, 0}, {0, 35}};
  for (auto [period, note] : notes) EXPECT_EQ(show::noteOfPeriod[period], note) << period;
  EXPECT_EQ(show::noteOf(900), 0);  // beyond the table: the lowest note

  show::computeFreqOfPeriod();
  const std::pair<int, int> freqs[] = {{113, 737}, {214, 389}, {428, 194}, {856, 97}, {907, 92}, {107, 0}, {0, 0}};
  for (auto [period, fc] : freqs) EXPECT_EQ(show::freqOfPeriod[period], fc) << period;
  EXPECT_EQ(show::periodTable[7][35], 108);
  EXPECT_EQ(show::periodTable[8][0], 907);
}

// The song the show plays, as loaded: its shape is fixed, its cells are ours.
TEST(EmbeddedSong, ShapeAndCardPlacement) {
  const std::uint8_t* m = embedded_song;
  ASSERT_EQ(embedded_song_size, 1084u + 20 * 1024 + 4534);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m + 1080), 4), "M.K.");
  PlayerPc pc(std::vector<std::uint8_t>(m, m + embedded_song_size));
  pc.start();

  EXPECT_EQ(show::songLength, 27);
  EXPECT_EQ(show::restartPosition, 127);
  EXPECT_EQ(show::patternCount, 20);
  const std::pair<int, int> placed[] = {{2, 0},    {3, 126},  {4, 190},   {5, 258},  {6, 1694},
                                        {8, 3462}, {9, 4262}, {10, 4296}, {16, 4500}};
  for (auto [slot, address] : placed)
    EXPECT_EQ(sampleSlots.cardAddress[slot], static_cast<std::uint32_t>(address)) << slot;
  const int lengths[32] = {0, 0, 126, 64, 68, 1436, 1768, 0, 800, 34, 34, 34, 34, 34, 34, 34, 34};
  for (int s = 1; s <= 31; ++s) EXPECT_EQ(sampleSlots.length[s], lengths[s]) << s;
  EXPECT_EQ(show::dramNext, 4534u);
  for (int i = 0; i < 4534; ++i) ASSERT_EQ(pc.card.dram[i], m[1084 + 20 * 1024 + i]) << i;

  std::set<int> used;
  for (int p = 0; p < 20; ++p) {
    bool speed = false;
    for (int row = 0; row < 64; ++row)
      for (int c = 0; c < 4; ++c) {
        const std::uint8_t* cell = show::patternData + p * 1024 + row * 16 + c * 4;
        int e = cell[2] & 0x0F, x = cell[3];
        int period = ((cell[0] & 0x0F) << 8) | cell[1];
        if (period) {
          EXPECT_LE(period, 856);
        }
        if (e == 0 && x == 0) continue;
        used.insert(e == 0xE ? 0xE0 | (x >> 4) : e);
        if (e == 0xF) {
          EXPECT_EQ(x, 5) << "pattern " << p;
          EXPECT_EQ(row, 0) << "pattern " << p;
          speed = true;
        }
      }
    EXPECT_TRUE(speed) << "pattern " << p;
  }
  EXPECT_EQ(used, (std::set<int>{0x0, 0x2, 0x3, 0x4, 0x5, 0x6, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE9, 0xF}));

  // The last position ends on the jump back to position 4.
  const std::uint8_t* lastRow = show::patternData + show::orderTable[26] * 1024 + 63 * 16;
  bool jump = false;
  for (int c = 0; c < 4; ++c) jump |= (lastRow[c * 4 + 2] & 0x0F) == 0xB && lastRow[c * 4 + 3] == 4;
  EXPECT_TRUE(jump);
}

}  // namespace
