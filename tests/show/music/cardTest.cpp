// The sound-card driver: reading ULTRASND, the register sequences, the
// upload, the timer and the handler frame, and the shut-down.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/services.h"
#include "show/music/card.h"
#include "support/testPc.h"

using testing_support::TestPc;

namespace {

platform::PlatformConfig withEnvironment(std::vector<std::string> env) {
  platform::PlatformConfig pc;
  pc.environment = std::move(env);
  return pc;
}

// Stands at the card's ports (and, when asked, the interrupt controllers'
// command ports) and writes down what the driver does, one entry per
// register access: "v3" voice select, "0D:03" an 8-bit register write,
// "09:FE80" a 16-bit one, "sel43" a bare register select, "p24B:42" a
// write to another card port, "EOI20" an end of interrupt.
struct PortLog : machine::PortDevice {
  std::uint16_t base = 0x220;
  std::vector<std::string> log;
  std::uint8_t selected = 0;
  bool selectPending = false;

  std::uint8_t in8(std::uint16_t) override { return 0; }
  std::uint16_t in16(std::uint16_t) override { return 0; }
  void out8(std::uint16_t port, std::uint8_t v) override {
    char buf[24];
    flushSelect(port);
    int off = port - base;
    if (port == 0x20 || port == 0xA0) {
      std::snprintf(buf, sizeof buf, "EOI%X", port);
    } else if (off == 0x102) {
      std::snprintf(buf, sizeof buf, "v%d", v);
    } else if (off == 0x103) {
      selected = v;
      selectPending = true;
      return;
    } else if (off == 0x105) {
      std::snprintf(buf, sizeof buf, "%02X:%02X", selected, v);
    } else {
      std::snprintf(buf, sizeof buf, "p%X:%02X", off, v);
    }
    log.push_back(buf);
  }
  void out16(std::uint16_t port, std::uint16_t v) override {
    flushSelect(port);
    if (port - base == 0x104) {
      char buf[24];
      std::snprintf(buf, sizeof buf, "%02X:%04X", selected, v);
      log.push_back(buf);
    } else {
      PortDevice::out16(port, v);
    }
  }
  // A select followed by anything but its data is logged on its own.
  void flushSelect(std::uint16_t port) {
    if (!selectPending) return;
    int off = port - base;
    selectPending = false;
    if (off == 0x104 || off == 0x105) return;
    char buf[24];
    std::snprintf(buf, sizeof buf, "sel%02X", selected);
    log.push_back(buf);
  }
  void finish() { flushSelect(0); }
};

// A machine without a card, the log in the card's place at 0x220.
struct LoggedCard {
  TestPc pc{machine::MachineConfig{.soundCard = false}, withEnvironment({"ULTRASND=220,1,1,11,7"})};
  PortLog ports;
  LoggedCard() {
    pc.machine.mapPorts(0x220, 0x22F, &ports);
    pc.machine.mapPorts(0x320, 0x32F, &ports);
    show::detectCard();
  }
  std::vector<std::string> take() {
    ports.finish();
    std::vector<std::string> l;
    l.swap(ports.log);
    return l;
  }
};

using Log = std::vector<std::string>;

}  // namespace

TEST(Card, ReadsUltrasndAsFourNumbers) {
  struct Case {
    std::vector<std::string> env;
    bool found;
    std::uint16_t base;
    std::uint16_t irq;
  };
  const Case cases[] = {
      {{"PATH=C:\\DOS", "ULTRASND=220,1,1,11,7"}, true, 0x220, 11},
      {{"ULTRASND=240,5,5,5,5", "TEMP=C:\\"}, true, 0x240, 5},
      {{"ULTRASND=260,1,1,2,7"}, true, 0x260, 2},
      {{"ultrasnd=240,5,5,5,5"}, false, 0x220, 11},
      {{"ULTRASND =240,5,5,5,5"}, false, 0x220, 11},
      {{"ULTRASNDX=240,5,5,5,5"}, false, 0x220, 11},
      {{"ULTRA", "SND=240,5,5,5,5"}, false, 0x220, 11},  // no match across strings
      {{}, false, 0x220, 11},
      // A hexadecimal letter ends a number.
      {{"ULTRASND=2A0,1,1,11,7"}, true, 0x2, 1},
      // Fewer than four numbers: reading stops at the end, the rest keep their defaults.
      {{"ULTRASND="}, true, 0x220, 11},
      {{"ULTRASND=abc,def"}, true, 0x220, 11},
      {{"ULTRASND=240"}, true, 0x240, 11},
      {{"ULTRASND=240 3 3 7"}, true, 0x240, 7},
      {{"ULTRASND=240,3,3"}, true, 0x240, 11},
      {{"ULTRASND=240,3,3,5,5,99,99"}, true, 0x240, 5},
      // The line keeps its low 8 bits.
      {{"ULTRASND=240,3,3,261"}, true, 0x240, 5},
      // Very long: separators, then numbers far wider than their registers.
      {{"ULTRASND=" + std::string(5000, ',') + "250,1,1,12"}, true, 0x250, 12},
      {{"ULTRASND=" + std::string(300, '9') + ",1,1,3"}, true, 0x9999, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.env.empty() ? std::string("(empty)") : k.env.back().substr(0, 40));
    TestPc pc{{}, withEnvironment(k.env)};
    EXPECT_EQ(show::detectCard(), k.found);
    EXPECT_EQ(show::cardPresent, k.found ? 1 : 0);
    EXPECT_EQ(show::gusBase, k.base);
    EXPECT_EQ(show::gusIrq, k.irq);
    EXPECT_EQ(show::voiceSelectPort, k.base + 0x102);
    EXPECT_EQ(show::dramDataPort, k.base + 0x107);
  }
}

TEST(Card, LatchValuesAndTheLineThatIsInstalled) {
  const std::uint8_t latch[16] = {0, 0, 0x41, 0x43, 0, 0x42, 0, 0x44, 0, 0, 0, 0x45, 0x46, 0, 0, 0x47};
  for (int line = 0; line < 16; ++line) EXPECT_EQ(show::latchValue(line), latch[line]) << line;
  EXPECT_EQ(show::latchValue(255), 0);
  TestPc pc;
  for (auto [irq, installed] : {std::pair{2, 9}, std::pair{5, 5}, std::pair{11, 11}, std::pair{4, 4}}) {
    show::gusIrq = static_cast<std::uint16_t>(irq);
    EXPECT_EQ(show::cardLine(), installed);
  }
}

TEST(Card, SetTickRateProgramsTimer2InUnitsOf320us) {
  // 3125 units a second; the register holds 256 minus the count. Below 13
  // ticks the count would not fit: the slowest rate, 256 units, stands in.
  const std::pair<int, const char*> cases[] = {{50, "47:C2"}, {13, "47:10"}, {125, "47:E7"},
                                               {32, "47:9F"}, {12, "47:00"}, {255, "47:F4"}};
  for (auto [rate, write] : cases) {
    LoggedCard c;
    show::setTickRate(rate);
    EXPECT_EQ(c.take(), Log{write}) << rate;
  }
}

TEST(Card, VoiceSetLevelJumpsWithinAHighByteAndRampsAcrossOne) {
  struct Case {
    std::uint16_t from, to;
    Log writes;
  };
  const Case cases[] = {
      // levels 60 -> 61: both 0xFE..
      {0xFE00, 0xFE80, {"0D:03", "09:FE80"}},
      {0xFE80, 0xFE00, {"0D:03", "09:FE00"}},
      // levels 32 -> 33 ramps up from 0xEF to 0xF0, and back down
      {0xEF00, 0xF080, {"0D:03", "07:EF00", "08:F080", "0D:00"}},
      {0xF080, 0xEF00, {"0D:03", "07:EF00", "08:F080", "0D:40"}},
  };
  for (const Case& k : cases) {
    LoggedCard c;
    show::voiceSetLevel(k.from, k.to);
    EXPECT_EQ(c.take(), k.writes) << std::hex << k.from << " -> " << k.to;
  }
  LoggedCard c;
  show::voiceFadeOut(0xF000);
  EXPECT_EQ(c.take(), (Log{"0D:03", "07:0E00", "08:F000", "0D:40"}));
}

TEST(Card, VoicePrimitivesSplitCardAddresses) {
  LoggedCard c;
  show::voiceSetBounds(0x12345, 0x10080);
  EXPECT_EQ(c.take(), (Log{"04:0246", "05:8A00", "02:0201", "03:0000"}));
  show::voiceSetPosition(0xFFFFF);
  Log l = c.take();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "0A:1FFF");
  EXPECT_EQ(l[1], "0B:FE00");
}

TEST(Card, VoiceReadPositionGivesTheLow16BitsOfTheAddress) {
  TestPc pc{{}, withEnvironment({"ULTRASND=240,3,3,5,5"})};
  show::detectCard();
  show::selectVoice(4);
  show::voiceSetPosition(0x3ABCD);
  EXPECT_EQ(show::voiceReadPosition(), 0xABCD);
}

TEST(Card, UploadCrossesA64KBankAndKeepsTheForegroundRegister) {
  TestPc pc{{}, withEnvironment({"ULTRASND=240,3,3,5,5"})};
  show::detectCard();
  show::resetCard();
  const std::uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  show::uploadToCard(0x1FFFD, bytes, 6);
  const std::uint8_t* dram = pc.machine.gf1()->dram();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dram[0x1FFFD + i], bytes[i]) << i;
  EXPECT_EQ(dram[0x0FFFD], 0);  // the bank was rewritten, not left at 1
  EXPECT_EQ(dram[0x00000], 0);
  EXPECT_EQ(show::foregroundRegister, 0x43);

  LoggedCard c;
  show::uploadToCard(0x2FFFF, bytes, 2);
  EXPECT_EQ(c.take(), (Log{"44:02", "43:FFFF", "p107:01", "44:03", "43:0000", "p107:02"}));
}

TEST(Card, TickHandlerAcknowledgesFirstAndReselectsTheForegroundRegister) {
  for (auto [irq, eois] : {std::pair{11, Log{"EOI20", "EOIA0"}}, std::pair{5, Log{"EOI20"}}}) {
    LoggedCard c;
    c.pc.machine.mapPorts(0x20, 0x20, &c.ports);
    c.pc.machine.mapPorts(0xA0, 0xA0, &c.ports);
    show::gusIrq = static_cast<std::uint16_t>(irq);
    show::foregroundRegister = 0x44;
    // Work that leaves one mark: a voice halt.
    show::setCardTickWork([] { show::voiceHalt(); });
    platform::disableInterrupts();
    show::cardTickHandler();
    EXPECT_TRUE(platform::interruptsEnabled());
    // The tick's work comes between the acknowledge and the re-select.
    Log want = eois;
    for (const char* w : {"45:00", "45:08", "00:03", "sel44"}) want.push_back(w);
    EXPECT_EQ(c.take(), want) << irq;
  }
}

TEST(Card, SetupTicksEvery19_84msUntilStopSong) {
  TestPc pc{{}, withEnvironment({"ULTRASND=240,3,3,5,5"})};
  ASSERT_TRUE(show::detectCard());
  std::uint32_t vectorBefore = pc.platform.realModeVector(5);
  show::resetCard();
  show::setupCard();
  ASSERT_EQ(platform::getInterruptHandler(5), &show::cardTickHandler);
  EXPECT_NE(pc.platform.realModeVector(5), vectorBefore);
  EXPECT_EQ(pc.machine.pic().mask(0) & 0x20, 0);

  // Count the ticks through the installed handler.
  static std::vector<machine::Time>* ticks;
  std::vector<machine::Time> seen;
  ticks = &seen;
  platform::setInterruptHandler(5, [] {
    ticks->push_back(platform::current().machine().now());
    show::cardTickHandler();
  });
  platform::enableInterrupts();
  machine::Time end = pc.machine.now() + machine::picosFromMillis(200);
  while (pc.machine.now() < end) pc.machine.idle(end);
  // The first tick comes from the set-up count 0xCC, then 62 units each.
  ASSERT_GE(seen.size(), 8u);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i] - seen[i - 1], machine::picosFromMicros(19840)) << i;

  show::stopSong();
  EXPECT_EQ(pc.platform.realModeVector(5), vectorBefore);
  EXPECT_NE(pc.machine.pic().mask(0) & 0x20, 0);
  std::size_t after = seen.size();
  end = pc.machine.now() + machine::picosFromMillis(100);
  while (pc.machine.now() < end) pc.machine.idle(end);
  EXPECT_EQ(seen.size(), after);
}

TEST(Card, StopSongSilencesEveryVoice) {
  TestPc pc{{}, withEnvironment({"ULTRASND=240,3,3,5,5"})};
  machine::Gf1& g = *pc.machine.gf1();
  show::detectCard();
  show::resetCard();
  std::uint8_t loud[64];
  for (int i = 0; i < 64; ++i) loud[i] = static_cast<std::uint8_t>(i & 8 ? 100 : -100);
  show::uploadToCard(0x100, loud, 64);
  show::setupCard();
  for (std::uint8_t v = 0; v < 14; ++v) {
    show::selectVoice(v);
    show::voiceSetPosition(0x100);
    show::voiceSetBounds(0x140, 0x100);
    show::voiceSetFrequency(1024);
    show::voiceSetLevel(show::gf1VolumeTable[0], show::gf1VolumeTable[64]);
    show::voiceRun(show::kVoiceLoop);
  }
  std::vector<std::int16_t> audio;
  pc.machine.spend(machine::picosFromMillis(10));
  g.catchUp();
  g.takeAudio(audio);
  int loudest = 0;
  for (std::int16_t s : audio) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
  EXPECT_GT(loudest, 10000);

  show::stopSong();
  for (int v = 0; v < 14; ++v) {
    EXPECT_FALSE(g.voiceRunning(v)) << v;
    EXPECT_FALSE(g.rampRunning(v)) << v;
  }
  audio.clear();
  pc.machine.spend(machine::picosFromMillis(10));
  g.catchUp();
  g.takeAudio(audio);
  ASSERT_FALSE(audio.empty());
  for (std::int16_t s : audio) ASSERT_EQ(s, 0);
}

TEST(Card, StopSongBeforeSetupOnlyMasksAndSilences) {
  TestPc pc{{}, withEnvironment({"ULTRASND=240,3,3,5,5"})};
  show::detectCard();
  std::uint32_t vectorBefore = pc.platform.realModeVector(5);
  show::resetCard();
  show::stopSong();
  EXPECT_EQ(pc.platform.realModeVector(5), vectorBefore);
  EXPECT_NE(pc.machine.pic().mask(0) & 0x20, 0);
}
