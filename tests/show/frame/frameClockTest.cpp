// The frame clock, the retrace wait, the keyboard and the memory marks.
#include <gtest/gtest.h>

#include "platform/services.h"
#include "show/frame/frameClock.h"
#include "support/testPc.h"

using testing_support::TestPc;
using namespace show;

TEST(FrameClock, LockTimerToRefreshMeasuresOneFrameOfTimerClocks) {
  TestPc pc;
  platform::setVideoMode(0x13);
  std::uint16_t divisor = lockTimerToRefresh();
  // 1,193,182 / 70.086 = 17,024.5 clocks; the port accesses around the two
  // retrace waits move it by a few.
  EXPECT_NEAR(divisor, 17024, 4);
  EXPECT_EQ(pc.machine.pit().mode(), 3);
  EXPECT_EQ(pc.machine.pit().divisor(), divisor);
  EXPECT_TRUE(pc.machine.interruptFlag());

  // The 480-line mode at 59.94 Hz measures a longer frame.
  pc.machine.out16(0x3D4, 0x0011);
  pc.machine.out16(0x3D4, 0x0B06), pc.machine.out16(0x3D4, 0x3E07), pc.machine.out16(0x3D4, 0xEA10),
      pc.machine.out16(0x3D4, 0x8C11);
  pc.machine.out8(0x3C2, 0xE3);
  EXPECT_NEAR(lockTimerToRefresh(), 1193182 / 59.94, 4);
}

TEST(FrameClock, TicksFollowTheRefreshOnceLocked) {
  TestPc pc;
  platform::setVideoMode(0x13);
  platform::setInterruptHandler(0, frameTickHandler);
  lockTimerToRefresh();
  tickCount = tickCount2 = 0;
  for (int i = 0; i < 700; ++i) waitRetrace();
  // Ticks are not re-synchronised with the retrace, so one may sit on
  // either side of the last wait.
  EXPECT_NEAR(static_cast<double>(tickCount), 700.0, 1.0);
  EXPECT_EQ(tickCount, tickCount2);
}

TEST(FrameClock, WaitRetraceReturnsOncePerRetraceEvenWhenCalledInside) {
  TestPc pc;
  platform::setVideoMode(0x13);
  machine::Machine& m = pc.machine;
  machine::Time period = m.vga().framePeriod();
  waitRetrace();
  machine::Time first = m.now();
  EXPECT_TRUE(m.vga().inRetrace(first));
  // Called again at once, still inside that retrace: it waits for the next.
  waitRetrace();
  machine::Time second = m.now();
  EXPECT_NEAR(static_cast<double>(second - first), static_cast<double>(period), 2e6);
  // Returns within a microsecond or two of the retrace starting.
  for (int i = 0; i < 50; ++i) {
    waitRetrace();
    EXPECT_TRUE(m.vga().inRetrace(m.now()));
    EXPECT_FALSE(m.vga().inRetrace(m.now() - machine::picosFromMicros(3)));
  }
}

TEST(FrameClock, ExchangeTakesEveryTickExactlyOnce) {
  TestPc pc;
  platform::setVideoMode(0x13);
  platform::setInterruptHandler(0, frameTickHandler);
  // A fast timer so that ticks land among the exchanges.
  platform::outByte(0x43, 0x36);
  platform::outByte(0x40, 50);
  platform::outByte(0x40, 0);
  tickCount = tickCount2 = 0;
  std::uint64_t taken = 0;
  for (int i = 0; i < 60000; ++i) {
    taken += exchangeTickCount();
    platform::inByte(0x61);  // time passes; ticks arrive between exchanges
  }
  taken += exchangeTickCount();
  EXPECT_GT(taken, 1000u);
  EXPECT_EQ(taken, tickCount2);
}

TEST(Keyboard, PollSkipKeyConsumesOneKeyPerCall) {
  TestPc pc;
  installKeyboardHandler();
  EXPECT_EQ(pollSkipKey(), kNoKey);
  pc.machine.keyboard().pressAndRelease(0x39);  // space
  pc.machine.keyboard().pressAndRelease(0x1E);  // a
  for (int i = 0; i < 10; ++i) pc.machine.idle();
  EXPECT_EQ(pollSkipKey(), ' ');
  EXPECT_EQ(pollSkipKey(), 'a');
  EXPECT_EQ(pollSkipKey(), kNoKey);
}

TEST(EffectMemory, ReleaseFreesEverythingSinceTheMarkAndRestoresTheTickHandler) {
  TestPc pc;
  void* kept = platform::allocate(1000);
  markEffectMemory();
  void* a = platform::allocate(5000);
  static_cast<std::uint8_t*>(a)[0] = 0x5A;
  platform::setInterruptHandler(0, quietTickHandler);
  releaseEffectMemory();
  void* b = platform::allocate(5000);
  EXPECT_EQ(a, b);
  EXPECT_EQ(static_cast<std::uint8_t*>(b)[0], 0x5A);  // contents stay as they were
  EXPECT_NE(kept, b);
  EXPECT_EQ(platform::getInterruptHandler(0), &frameTickHandler);
}

TEST(Platform, AllocationFallsBackToExtendedAndFailsWhenNeitherHasRoom) {
  platform::PlatformConfig small;
  small.conventionalBytes = 4096;
  small.extendedBytes = 8192;
  TestPc pc({}, small);
  void* a = platform::allocate(4000);
  void* b = platform::allocate(200);  // does not fit the 96 bytes left below 1 MB
  EXPECT_LT(platform::linearAddress(a), 0xA0000u);
  EXPECT_GE(platform::linearAddress(b), 0x100000u);
  EXPECT_EQ(platform::allocate(9000), nullptr);
  EXPECT_NE(platform::allocate(96), nullptr);  // the conventional remainder is still usable
}

TEST(Keyboard, ModifierKeysAloneQueueNothing) {
  TestPc pc;
  installKeyboardHandler();
  for (std::uint8_t code : {0x1D, 0x38, 0x2A, 0x36, 0x3A}) pc.machine.keyboard().pressAndRelease(code);
  for (int i = 0; i < 20; ++i) pc.machine.idle();
  EXPECT_EQ(pollSkipKey(), kNoKey);
  // With Shift held, a letter comes as a capital.
  pc.machine.keyboard().send(0x2A);
  pc.machine.keyboard().pressAndRelease(0x1E);
  pc.machine.keyboard().send(0xAA);
  for (int i = 0; i < 20; ++i) pc.machine.idle();
  EXPECT_EQ(pollSkipKey(), 'A');
}
