// The interrupt controller pair, the CPU's interrupt flag, nesting.
#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.h"

using machine::Machine;

namespace {
// Logs an enter and a leave entry around each delivery, with onLine as the handler body between
// them, so a preempting line shows up nested inside the pair it interrupted. The sink captures
// this, so a Rig must stay where it was constructed.
struct Rig {
  Machine m;
  std::vector<std::string> log;
  std::function<void(int)> onLine;
  Rig() {
    m.setInterruptSink([this](int line) {
      log.push_back("enter " + std::to_string(line));
      if (onLine) onLine(line);
      log.push_back("leave " + std::to_string(line));
    });
    // A clear mask bit opens a line, so zeros open all sixteen; a test then closes the ones it
    // needs held.
    m.out8(0x21, 0x00);
    m.out8(0xA1, 0x00);
  }
};
}  // namespace

TEST(Interrupts, MaskedLinesWaitAndTheFlagGatesDelivery) {
  Rig r;
  r.onLine = [&](int line) { r.m.out8(line >= 8 ? 0xA0 : 0x20, 0x20), r.m.out8(0x20, 0x20); };
  r.m.out8(0x21, 0x08);  // mask line 3
  r.m.pic().raise(3);
  r.m.setInterruptFlag(true);
  EXPECT_TRUE(r.log.empty());
  r.m.out8(0x21, 0x00);  // unmasking lets the held request in at the next operation
  r.m.in8(0x61);
  EXPECT_EQ(r.log, (std::vector<std::string>{"enter 3", "leave 3"}));

  r.log.clear();
  r.m.setInterruptFlag(false);
  r.m.pic().raise(4);
  r.m.in8(0x61);
  EXPECT_TRUE(r.log.empty());
  // No port access follows before the log is checked: setting the flag must itself deliver the
  // held request.
  r.m.setInterruptFlag(true);
  EXPECT_EQ(r.log, (std::vector<std::string>{"enter 4", "leave 4"}));
}

TEST(Interrupts, AHandlerThatAcknowledgesAndEnablesIsPreemptedByAHigherLine) {
  Rig r;
  r.onLine = [&](int line) {
    if (line == 5) {
      r.m.out8(0x20, 0x20);        // end of interrupt first,
      r.m.setInterruptFlag(true);  // then interrupts on, as the music tick does
      r.m.pic().raise(0);
      r.m.in8(0x61);  // the timer runs inside
      r.m.pic().raise(1);
      r.m.in8(0x61);
    } else {
      r.m.out8(0x20, 0x20);
    }
  };
  r.m.setInterruptFlag(true);
  r.m.pic().raise(5);
  r.m.in8(0x61);
  EXPECT_EQ(r.log, (std::vector<std::string>{"enter 5", "enter 0", "leave 0", "enter 1", "leave 1", "leave 5"}));
  // The flag must be on again once the nested handlers have all returned.
  EXPECT_TRUE(r.m.interruptFlag());
}

TEST(Interrupts, WithoutEndOfInterruptALineBlocksItselfAndLowerOnes) {
  Rig r;
  int nested = 0;
  r.onLine = [&](int line) {
    if (line == 1) {
      r.m.setInterruptFlag(true);
      r.m.pic().raise(3);  // lower priority: waits for the end of interrupt
      r.m.pic().raise(0);  // higher priority: comes in
      r.m.in8(0x61);
      r.m.out8(0x20, 0x20);
    } else {
      ++nested;
      r.m.out8(0x20, 0x20);
    }
  };
  r.m.setInterruptFlag(true);
  r.m.pic().raise(1);
  r.m.in8(0x61);
  EXPECT_EQ(r.log, (std::vector<std::string>{"enter 1", "enter 0", "leave 0", "leave 1", "enter 3", "leave 3"}));
}

TEST(Interrupts, SlaveLinesArriveThroughTheCascade) {
  Rig r;
  r.onLine = [&](int line) {
    // A slave line is in service on both controllers, so each needs its own end of interrupt;
    // leaving one out would fail the inService checks below.
    if (line >= 8) r.m.out8(0xA0, 0x20);
    r.m.out8(0x20, 0x20);
  };
  r.m.setInterruptFlag(true);
  r.m.out8(0x21, 0x04);  // cascade closed: line 11 cannot reach the processor
  r.m.pic().raise(11);
  r.m.in8(0x61);
  EXPECT_TRUE(r.log.empty());
  r.m.out8(0x21, 0x00);
  r.m.in8(0x61);
  EXPECT_EQ(r.log, (std::vector<std::string>{"enter 11", "leave 11"}));
  EXPECT_EQ(r.m.pic().inService(0), 0);
  EXPECT_EQ(r.m.pic().inService(1), 0);
}

TEST(Timer, ModeZeroCountsDownAndInterruptsOnceAtTerminalCount) {
  Machine m;
  int irqs = 0;
  m.setInterruptSink([&](int line) {
    if (line == 0) ++irqs;
    m.out8(0x20, 0x20);
  });
  m.out8(0x21, 0xFE);
  // Counter 0, low byte then high byte, mode 0.
  m.out8(0x43, 0x30);
  m.out8(0x40, 0x00);
  m.out8(0x40, 0x00);  // 65536
  m.spend(machine::picosFromMillis(10));
  std::uint16_t lo = m.in8(0x40), hi = m.in8(0x40);
  std::uint16_t count = static_cast<std::uint16_t>(lo | hi << 8);
  // 10 ms is 11,931.82 input clocks.
  EXPECT_NEAR(65536 - count, 11932, 3);
  m.setInterruptFlag(true);
  // At about 55 ms for 65536 clocks, a periodic counter would have interrupted three times by now.
  m.spend(machine::picosFromMillis(200));
  EXPECT_EQ(irqs, 1);
}

TEST(Timer, ModeThreeInterruptsEveryDivisorClocksWithoutDrift) {
  Machine m;
  std::vector<machine::Time> at;
  m.setInterruptSink([&](int) {
    at.push_back(m.now());
    m.out8(0x20, 0x20);
  });
  m.out8(0x21, 0xFE);
  // Mode 3, low byte first: 0x80 then 0x42 give 0x4280.
  m.out8(0x43, 0x36);
  m.out8(0x40, 0x80);
  m.out8(0x40, 0x42);  // 17,024
  machine::Time start = m.now();
  m.setInterruptFlag(true);
  while (at.size() < 1000) m.idle();
  // The thousandth tick lands where 1000 x 17,024 clocks end, to the
  // picosecond of its scheduling, however many ticks came before.
  machine::Time expected = machine::picosFromTicks(1000LL * 17024, machine::Pit::kClockHz);
  // The tolerance is 2 us over some 14.3 s, so a lag of just over 2 ns a tick, if it added up,
  // would fail.
  EXPECT_NEAR(static_cast<double>(at.back() - start), static_cast<double>(expected), 2e6);
  EXPECT_EQ(m.pit().divisor(), 17024u);
}

TEST(Keyboard, EachByteIsOfferedWithItsOwnInterrupt) {
  Machine m;
  std::vector<int> codes;
  m.setInterruptSink([&](int line) {
    if (line == 1) codes.push_back(m.in8(0x60));
    m.out8(0x20, 0x20);
  });
  m.out8(0x21, 0xFD);
  m.setInterruptFlag(true);
  // A release is the press code with bit 7 set: 0x39 gives 0xB9.
  m.keyboard().pressAndRelease(0x39);
  m.keyboard().send(0x01);
  // More rounds than the three bytes need, so a repeated interrupt would show as an extra code.
  for (int i = 0; i < 10; ++i) m.idle();
  EXPECT_EQ(codes, (std::vector<int>{0x39, 0xB9, 0x01}));
}
