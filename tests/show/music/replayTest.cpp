// The replay engine driven tick by tick over small modules: rows and
// speed, every effect's ticks, the voice update's card writes, and the song
// position rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services.h"
#include "show/music/moduleBuilder.h"

namespace {

using music_test::channel;
using music_test::ModuleBuilder;
using music_test::PlayerPc;
using show::freqOfPeriod;

constexpr int kC2 = 428, kCs2 = 404, kD2 = 381, kE2 = 339, kG2 = 285;

// Slots shared by the tests: 1 one-shot of 2000 bytes, 2 one-shot of 1436,
// 3 looped whole (200 bytes), 4 one-shot of 100, 5 looped in the middle,
// 6 at volume 64.
ModuleBuilder baseModule() {
  ModuleBuilder b;
  b.slot(1, {.words = 1000, .volume = 40});
  b.slot(2, {.words = 718, .volume = 40});
  b.slot(3, {.words = 100, .volume = 30, .loopStartWords = 0, .loopLengthWords = 100});
  b.slot(4, {.words = 50, .volume = 20});
  b.slot(5, {.words = 200, .volume = 50, .loopStartWords = 10, .loopLengthWords = 50});
  b.slot(6, {.words = 100, .volume = 64});
  b.orders({0});
  return b;
}

std::vector<int> frequencies(PlayerPc& pc, int ticks, int ch = 0) {
  std::vector<int> out;
  for (int i = 0; i < ticks; ++i) {
    pc.ticks(1);
    out.push_back(channel(ch).frequency);
  }
  return out;
}

int fc(int period) { return freqOfPeriod[period]; }

TEST(ReplayRows, FirstTickReadsRowZeroAndF05MakesRowsFiveTicks) {
  ModuleBuilder b = baseModule();
  b.cell(0, 0, 0, 1, kC2, 0xF, 0x05).cell(0, 1, 0, 1, kCs2);
  PlayerPc pc(b.build());
  EXPECT_EQ(show::masterVolume, 64);  // as the program image holds it
  pc.start();
  EXPECT_EQ(show::masterVolume, 40);

  pc.ticks(1);
  EXPECT_EQ(show::songPosition, 1);
  EXPECT_EQ(show::nextRow, 1);
  EXPECT_EQ(show::speed, 5);
  EXPECT_EQ(channel(0).period, kC2);
  pc.ticks(4);
  EXPECT_EQ(channel(0).period, kC2);
  pc.ticks(1);
  EXPECT_EQ(channel(0).period, kCs2);
}

// base, +4, +7, base, +4 over a row of five ticks (the row tick keeps what
// was there: here the new note), and the next plain row keeps the +4.
TEST(ReplayEffects, ArpeggioOrderAndWhatItLeaves) {
  ModuleBuilder b = baseModule();
  b.cell(0, 0, 0, 3, kC2, 0x0, 0x47).cell(0, 0, 3, 0, 0, 0xF, 5);
  PlayerPc pc(b.build());
  pc.start();
  int up4 = fc(show::periodTable[0][16]), up7 = fc(show::periodTable[0][19]);
  EXPECT_EQ(frequencies(pc, 7), (std::vector<int>{fc(kC2), up4, up7, fc(kC2), up4, up4, up4}));
  // The card hears each value one tick later, at the start of the next tick.
  EXPECT_EQ(pc.card.regs[0][0x01], up4);
}

TEST(ReplayEffects, VibratoGoesUpFirstAndOnlyANewPeriodEndsIt) {
  ModuleBuilder b = baseModule();
  b.cell(0, 0, 0, 3, kC2, 0x4, 0xC4).cell(0, 0, 3, 0, 0, 0xF, 5);
  b.cell(0, 2, 0, 0, 0, 0xC, 0x20);
  PlayerPc pc(b.build());
  pc.start();
  std::vector<int> f = frequencies(pc, 11);
  // Position steps of 48: deltas 7, 5 (pitch up), then 3, 7 (down).
  EXPECT_EQ(std::vector<int>(f.begin(), f.begin() + 5),
            (std::vector<int>{fc(kC2), fc(kC2 - 7), fc(kC2 - 5), fc(kC2 + 3), fc(kC2 + 7)}));
  EXPECT_EQ(f[5], fc(kC2 + 7));  // a row without effect keeps it
  EXPECT_EQ(f[10], fc(kC2));     // C20 is an effect from 7 up: back to the period
  EXPECT_EQ(channel(0).period, kC2);
}

TEST(ReplayEffects, VibratoRemembersSpeedAndDepth) {
  ModuleBuilder b = baseModule();
  b.cell(0, 0, 0, 3, kC2, 0x4, 0xC4).cell(0, 0, 3, 0, 0, 0xF, 5);
  b.cell(0, 1, 0, 0, 0, 0x4, 0x00);
  PlayerPc pc(b.build());
  pc.start();
  std::vector<int> f = frequencies(pc, 7);
  EXPECT_EQ(channel(0).param, 0xC4);
  EXPECT_EQ(f[6], fc(kC2 + 3));  // position 192 + 48 = 240: delta 3, pitch down
}

TEST(ReplayEffects, TonePortamentoLandsExactly) {
  struct Case {
    int from, to, speed;
    std::vector<int> periods;  // after each effect tick of the sliding row
  };
  const Case cases[] = {
      {kCs2, kC2, 40, {kC2, kC2, kC2, kC2}},
      {kC2, kCs2, 10, {418, 408, kCs2, kCs2}},
      {kE2, kD2, 0, {kE2, kE2, kE2, kE2}},  // no speed remembered yet: stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    ModuleBuilder b = baseModule();
    b.cell(0, 0, 0, 3, c.from).cell(0, 0, 3, 0, 0, 0xF, 5);
    b.cell(0, 1, 0, 0, c.to, 0x3, c.speed);
    PlayerPc pc(b.build());
    pc.start();
    pc.ticks(6);
    EXPECT_EQ(channel(0).period, c.from);  // the row itself does not move it
    EXPECT_EQ(channel(0).voiceAction, show::kKeepVoice);
    std::vector<int> p;
    for (int i = 0; i < 4; ++i) {
      pc.ticks(1);
      p.push_back(channel(0).period);
    }
    EXPECT_EQ(p, c.periods);
    EXPECT_EQ(channel(0).frequency, fc(c.periods.back()));
  }
}

// Slides stop at the sample's highest and lowest notes; the fine slides
// move the period at the row only, and the card hears it at the next
// frequency change.
TEST(ReplayEffects, PortamentoLimits) {
  struct Case {
    int finetune, effect, param;
    int periodAfterRow, periodAfterTick, frequencyAfterTick;  // ticks: after two effect ticks
  };
  const Case cases[] = {
      {0, 0x1, 0xFF, kC2, 113, 113},  // up to the top of row 0
      {7, 0x1, 0xFF, 407, 108, 108},  // row 7 (+7) reaches 108
      {0, 0x2, 0xFF, kC2, 856, 856},  // down to the bottom
      {0, 0xE, 0x15, 423, 423, kC2},  // fine up: period only
      {0, 0xE, 0x2F, 443, 443, kC2},  // fine down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect * 1000 + c.param);
    ModuleBuilder b = baseModule();
    b.slot(7, {.words = 100, .finetune = c.finetune});
    b.cell(0, 0, 0, 7, kC2, c.effect, c.param);
    PlayerPc pc(b.build());
    pc.start();
    pc.ticks(1);
    EXPECT_EQ(channel(0).period, c.periodAfterRow);
    pc.ticks(2);
    EXPECT_EQ(channel(0).period, c.periodAfterTick);
    EXPECT_EQ(channel(0).frequency, fc(c.frequencyAfterTick));
  }
}

TEST(ReplayEffects, VolumeSlides) {
  struct Case {
    int effect, param, start, after;
  };
  const Case cases[] = {
      {0xA, 0x23, 20, 28},                      // up wins: +2 a tick, the 3 is ignored
      {0x5, 0x23, 20, 16},                      // both sides: -1 a tick
      {0x6, 0x23, 20, 16}, {0xA, 0x0F, 20, 0},  // held at 0
      {0xA, 0xF0, 60, 63},                      // and at 63
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect * 1000 + c.param);
    ModuleBuilder b = baseModule();
    b.slot(7, {.words = 100, .volume = c.start});
    b.cell(0, 0, 0, 7, kC2, c.effect, c.param).cell(0, 0, 3, 0, 0, 0xF, 5);
    PlayerPc pc(b.build());
    pc.start();
    pc.ticks(5);
    EXPECT_EQ(channel(0).volume, c.after);
  }
}

TEST(ReplayEffects, SetVolumeAndMasterVolumeReachTheCard) {
  ModuleBuilder b = baseModule();
  b.cell(0, 0, 0, 6, kC2).cell(0, 0, 1, 1, kC2, 0xC, 0x40).cell(0, 0, 3, 0, 0, 0xF, 5);
  PlayerPc pc(b.build());
  pc.start();
  pc.ticks(2);
  for (int c : {0, 1}) {
    EXPECT_EQ(channel(c).volume, 63);
    EXPECT_EQ(pc.card.regs[c][0x08], 0xF3);  // ramp up from the floor to level 39, 0xF380
    EXPECT_EQ(pc.card.regs[c][0x07], 0x0E);
  }
  EXPECT_EQ(show::cardVolume(63), 0xF380);
  show::masterVolume = 0;
  pc.ticks(2);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(pc.card.regs[c][0x09], 0x0E00) << c;
}

TEST(ReplayEffects, SampleOffset) {
  struct Case {
    int sample, param, offset;
  };
  const Case cases[] = {{1, 0x03, 768}, {2, 0xFF, 1435}, {1, 0x00, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    ModuleBuilder b = baseModule();
    b.cell(0, 0, 0, c.sample, kC2, 0x9, c.param);
    PlayerPc pc(b.build());
    pc.start();
    pc.ticks(2);
    EXPECT_EQ(pc.card.address(0, 0x0A), show::sampleSlots.cardAddress[c.sample] + c.offset);
  }
}

// A sample number without a note: the same sample only resets the volume;
// another takes over in place, at the offset the voice had reached.
TEST(ReplayVoices, SampleSwitchWithoutANote) {
  {
    ModuleBuilder b = baseModule();
    b.cell(0, 0, 0, 3, kC2, 0xC, 0x10).cell(0, 1, 0, 3, 0);
    PlayerPc pc(b.build());
    pc.start();
    pc.ticks(7);
    pc.card.log.clear();
    pc.ticks(1);
    EXPECT_EQ(channel(0).volume, 30);
    for (const auto& w : pc.card.writesTo(0))
      EXPECT_TRUE(w.reg == 0x0D || w.reg == 0x07 || w.reg == 0x08 || w.reg == 0x09 || w.reg == 0x01)
          << "register " << w.reg;
  }
  struct Case {
    int from, to, at, offset;
    std::uint8_t mode;
  };
  const Case cases[] = {
      {3, 5, 40, 40, 0x08},   // sample 5 takes over at offset 40, looped
      {3, 4, 150, 99, 0x00},  // past the new sample's end: its last byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    ModuleBuilder b = baseModule();
    b.cell(0, 0, 0, c.from, kC2).cell(0, 1, 0, c.to, 0);
    PlayerPc pc(b.build());
    pc.start();
    pc.ticks(7);
    pc.card.setPlayingAt(0, show::sampleSlots.cardAddress[c.from] + c.at);
    pc.card.log.clear();
    pc.ticks(1);
    std::uint32_t start = show::sampleSlots.cardAddress[c.to];
    EXPECT_EQ(pc.card.address(0, 0x0A), start + c.offset);
    EXPECT_EQ(pc.card.address(0, 0x04), start + channel(0).sampleEnd);
    EXPECT_EQ(pc.card.address(0, 0x02), start + show::sampleSlots.loopStart[c.to]);
    EXPECT_EQ(pc.card.regs[0][0x00], c.mode);
    // Faded out, then up from the floor to the new sample's volume.
    EXPECT_EQ(pc.card.regs[0][0x07], 0x0E);
    EXPECT_EQ(pc.card.regs[0][0x08], show::cardVolume(show::sampleSlots.volume[c.to]) >> 8);
    EXPECT_EQ(pc.card.regs[0][0x0D], 0x00);
  }
}

// A channel that never had a sample has no offset to carry over.
TEST(ReplayVoices, SampleSwitchOnAFreshChannelStartsAtTheFront) {
  ModuleBuilder b = baseModule();
  b.cell(0, 0, 0, 5, 0);
  PlayerPc pc(b.build());
  pc.start();
  pc.card.setPlayingAt(0, 777);
  pc.ticks(2);
  EXPECT_EQ(pc.card.address(0, 0x0A), show::sampleSlots.cardAddress[5]);
}

// A voice switched to another sample without a note plays the new sample's
// memory from then on, and never wraps back into the old sample's loop on
// the way. Judged on the card's own output: slot 1 holds only positive
// bytes, slot 2 only negative ones, both looped whole and stored back to
// back, and every row switches channel 0 from one to the other.
TEST(ReplayVoices, SampleSwitchMidNotePlaysOnlyTheNewSample) {
  ModuleBuilder b;
  b.slot(1, {.words = 50, .volume = 64, .loopStartWords = 0, .loopLengthWords = 50, .fill = 0x01});
  b.slot(2, {.words = 50, .volume = 64, .loopStartWords = 0, .loopLengthWords = 50, .fill = 0x80});
  b.orders({0});
  b.cell(0, 0, 0, 1, kC2, 0xF, 2);  // two ticks a row
  for (int row = 1; row < 64; ++row) b.cell(0, row, 0, row % 2 ? 2 : 1, 0);
  const std::vector<std::uint8_t> image = b.build();

  platform::PlatformConfig config;
  config.environment = {"ULTRASND=240,3,3,5,5"};
  testing_support::TestPc pc{{}, config};
  ASSERT_TRUE(show::detectCard());
  show::initPlayerWith(image.data());
  show::startSong();
  show::resetChannels();
  // The card's output cut at every tick, before the tick's voice update:
  // chunk j is what played between ticks j - 1 and j.
  static machine::Gf1* card;
  static std::vector<std::vector<std::int16_t>>* chunks;
  std::vector<std::vector<std::int16_t>> taken;
  card = pc.machine.gf1();
  chunks = &taken;
  show::setCardTickWork([] {
    card->catchUp();
    card->takeAudio(chunks->emplace_back());
    show::cardTickBody();
  });
  while (taken.size() < 2 * 64 + 2) pc.machine.idle();

  // Row k is read at tick 2k and reaches the voice at tick 2k + 1, so it is
  // heard in chunks 2k + 2 and 2k + 3. The first millisecond after the
  // update still has the fade-out of the old sample in it.
  constexpr std::size_t kSettle = 2 * 44;
  for (int row = 1; row < 63; ++row) {
    SCOPED_TRACE(row);
    const bool positive = row % 2 == 0;
    int right = 0, wrong = 0;
    for (int j = 2 * row + 2; j <= 2 * row + 3; ++j) {
      const std::vector<std::int16_t>& chunk = taken[static_cast<std::size_t>(j)];
      for (std::size_t i = j == 2 * row + 2 ? kSettle : 0; i < chunk.size(); ++i) {
        if (chunk[i] == 0) continue;
        ((chunk[i] > 0) == positive ? right : wrong) += 1;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(right, 1000);
  }
}

// The card writes of one started note, in order: fade out, halt, place,
// bound (new sample), halt, ramp up, frequency, run.
TEST(ReplayVoices, StartedNoteWriteOrder) {
  ModuleBuilder b = baseModule();
  b.cell(0, 0, 0, 5, kC2);
  PlayerPc pc(b.build());
  pc.start();
  pc.ticks(1);
  pc.card.log.clear();
  pc.ticks(1);
  std::vector<int> regs;
  for (const auto& w : pc.card.writesTo(0)) regs.push_back(w.reg);
  EXPECT_EQ(regs, (std::vector<int>{0x0D, 0x07, 0x08, 0x0D,        // fade out
                                    0x00, 0x0A, 0x0B,              // halt, place
                                    0x04, 0x05, 0x02, 0x03, 0x00,  // bounds, halt
                                    0x0D, 0x07, 0x08, 0x0D, 0x01,  // ramp up, frequency
                                    0x00}));                       // run
  EXPECT_EQ(pc.card.regs[0][0x00], 0x08);
  EXPECT_EQ(pc.card.regs[0][0x01], fc(kC2));
}

TEST(ReplayEffects, PeriodsAboveTheTablePlayTheLowestNote) {
  ModuleBuilder b = baseModule();
  b.cell(0, 0, 0, 3, 900);
  PlayerPc pc(b.build());
  pc.start();
  pc.ticks(1);
  EXPECT_EQ(channel(0).period, 856);
  EXPECT_EQ(channel(0).voiceAction, show::kStartNote);
}

// Ticks of the row (1..4 at speed 5) at which the voice is started again.
TEST(ReplayEffects, Retrigger) {
  struct Case {
    int param;
    std::vector<int> ticks;
  };
  const Case cases[] = {{0x93, {3}}, {0x92, {2, 4}}, {0x91, {1, 2, 3, 4}}, {0x90, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    ModuleBuilder b = baseModule();
    b.cell(0, 0, 0, 1, kC2, 0xE, c.param).cell(0, 0, 3, 0, 0, 0xF, 5);
    PlayerPc pc(b.build());
    pc.start();
    pc.ticks(1);
    std::vector<int> started;
    for (int t = 1; t <= 4; ++t) {
      pc.ticks(1);
      if (channel(0).voiceAction == show::kStartNote) started.push_back(t);
    }
    EXPECT_EQ(started, c.ticks);
  }
}

TEST(ReplayEffects, NoteCutThenTheNextNote) {
  ModuleBuilder b = baseModule();
  b.cell(0, 0, 0, 3, kC2, 0xE, 0xC2).cell(0, 0, 3, 0, 0, 0xF, 5).cell(0, 1, 0, 3, kG2);
  PlayerPc pc(b.build());
  pc.start();
  EXPECT_EQ(frequencies(pc, 6), (std::vector<int>{fc(kC2), fc(kC2), 0, 0, 0, fc(kG2)}));
  EXPECT_EQ(channel(0).volume, 30);
  EXPECT_EQ(channel(0).voiceAction, show::kStartNote);
}

TEST(ReplayEffects, NoteDelay) {
  struct Case {
    const char* name;
    int period;  // of the delaying cell; 0 = none
    int param;
    int startsAtTick;  // 0: at the row tick, -1: never
  };
  const Case cases[] = {
      {"ED2 with a note", kG2, 0xD2, 2},
      {"ED2 without a note replays the last one", 0, 0xD2, 2},
      {"ED0 with a note plays at once", kG2, 0xD0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b = baseModule();
    b.cell(0, 0, 0, 1, kG2).cell(0, 0, 3, 0, 0, 0xF, 5);
    b.cell(0, 1, 0, c.period ? 1 : 0, c.period, 0xE, c.param);
    PlayerPc pc(b.build());
    pc.start();
    pc.ticks(5);
    int started = -1;
    for (int t = 0; t <= 4; ++t) {
      pc.ticks(1);
      if (channel(0).voiceAction == show::kStartNote && started < 0) started = t;
    }
    EXPECT_EQ(started, c.startsAtTick);
    EXPECT_EQ(channel(0).period, kG2);
  }
}

TEST(ReplayEffects, SpeedAndTempo) {
  struct Case {
    int param;
    int speed;
    int timerRegister;  // 0x47 after the row; -1 = untouched since set-up
  };
  const Case cases[] = {
      {0x03, 3, -1},   {0x00, 6, -1}, {0x7D, 6, 0xC2},  // 125: 50 ticks a second
      {0x21, 6, 0x10},                                  // 33: 13 a second, the slowest whole count
      {0x20, 6, 0x00},                                  // 32 asks for 12 a second: the timer's slowest rate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    ModuleBuilder b = baseModule();
    b.cell(0, 0, 2, 0, 0, 0xF, c.param).cell(0, 1, 0, 1, kC2);
    PlayerPc pc(b.build());
    pc.start();
    pc.card.global[0x47] = 0xAA;
    pc.ticks(1);
    EXPECT_EQ(show::speed, c.speed);
    EXPECT_EQ(pc.card.global[0x47], c.timerRegister < 0 ? 0xAA : c.timerRegister);
    pc.ticks(c.speed - 1);
    EXPECT_EQ(channel(0).period, 0);
    pc.ticks(1);
    EXPECT_EQ(channel(0).period, kC2);
  }
}

// Every row of patterns 1 and 2 names itself: the volume of channel 1 is
// the row, that of channel 2 the pattern. At speed 1 each tick is a row.
ModuleBuilder markedRows(int patterns) {
  ModuleBuilder b = baseModule();
  for (int p = 0; p < patterns; ++p)
    for (int r = 0; r < 64; ++r) b.cell(p, r, 1, 0, 0, 0xC, r).cell(p, r, 2, 0, 0, 0xC, p);
  b.cell(0, 0, 3, 0, 0, 0xF, 1);
  return b;
}

TEST(ReplayPositions, PatternBreakRow) {
  struct Case {
    int param, row;
  };
  const Case cases[] = {{0x00, 0}, {0x32, 32}, {0x99, 63}, {0x5F, 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    ModuleBuilder b = markedRows(2);
    b.orders({0, 1});
    b.cell(0, 5, 3, 0, 0, 0xD, c.param);
    PlayerPc pc(b.build());
    pc.start();
    pc.ticks(6);
    EXPECT_EQ(channel(1).volume, 5);  // the breaking row itself plays whole
    pc.ticks(1);
    EXPECT_EQ(channel(2).volume, 1);
    EXPECT_EQ(channel(1).volume, c.row);
  }
}

TEST(ReplayPositions, JumpsAndTheRestartRule) {
  struct Case {
    const char* name;
    int jump;  // B parameter in row 63 of the last position; -1 = none
    int restart;
    int position;  // played next
  };
  const Case cases[] = {
      {"B04 loops to position 4", 4, 127, 4},
      {"B past the end, restart byte 120 or more", 10, 127, 0},
      {"B past the end, restart byte below 120", 10, 2, 2},
      {"end of the list, restart 3", -1, 3, 3},
      {"end of the list, restart 120", -1, 120, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b = markedRows(6);
    b.orders({0, 1, 2, 3, 4, 5}, c.restart);
    if (c.jump >= 0) b.cell(5, 63, 0, 0, 0, 0xB, c.jump);
    PlayerPc pc(b.build());
    pc.start();
    pc.ticks(6 * 64);
    EXPECT_EQ(channel(2).volume, 5);
    EXPECT_EQ(channel(1).volume, 63);
    pc.ticks(1);
    EXPECT_EQ(channel(2).volume, c.position);
    EXPECT_EQ(channel(1).volume, 0);
  }
}

}  // namespace
