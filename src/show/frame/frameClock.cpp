#include "show/frame/frameClock.h"

#include "platform/services.h"
#include "show/frame/programImage.h"
#include "show/frame/sequencer.h"

namespace show {

using namespace platform;

std::uint32_t tickCount;
std::uint32_t tickCount2;
bool shutdownStarted;

namespace {
InterruptHandler previousKeyboardHandler;
ArenaTops arenaMarks;

StoredValues stored([] {
  tickCount = 0;
  tickCount2 = 0;
  shutdownStarted = false;
  previousKeyboardHandler = nullptr;
  arenaMarks = {};
});
}  // namespace

void waitRetrace() {
  pollPort(0x3DA, 0x08, 0x00);  // let a retrace in progress finish
  pollPort(0x3DA, 0x08, 0x08);  // then catch the start of the next one
}

std::uint16_t lockTimerToRefresh() {
  disableInterrupts();
  waitRetrace();
  outByte(0x43, 0x30);  // channel 0, low/high byte, mode 0, binary
  outByte(0x40, 0);
  outByte(0x40, 0);     // count from 65536
  waitRetrace();        // one display frame later
  std::uint16_t low = inByte(0x40);
  std::uint16_t high = inByte(0x40);
  std::uint16_t count = static_cast<std::uint16_t>(low | (high << 8));
  std::uint16_t elapsed = static_cast<std::uint16_t>(0x10000 - count);
  outByte(0x43, 0x36);  // channel 0, low/high byte, mode 3
  outByte(0x40, static_cast<std::uint8_t>(elapsed));
  outByte(0x40, static_cast<std::uint8_t>(elapsed >> 8));
  enableInterrupts();
  return elapsed;
}

void frameTickHandler() {
  outByte(0x20, 0x20);
  enableInterrupts();
  ++tickCount;
  ++tickCount2;
}

void quietTickHandler() { outByte(0x20, 0x20); }

void keyboardHandler() {
  enableInterrupts();
  outByte(0x20, 0x20);
  std::uint8_t code = inByte(0x60);
  if (code == 0x01 && !shutdownStarted) shutdown();
  if (previousKeyboardHandler) previousKeyboardHandler();
}

void installKeyboardHandler() {
  previousKeyboardHandler = getInterruptHandler(1);
  setInterruptHandler(1, keyboardHandler);
}

int pollSkipKey() {
  if (!keyWaiting()) return kNoKey;
  return readKey() & 0xFF;
}

void markEffectMemory() { arenaMarks = arenaTops(); }

void releaseEffectMemory() {
  setArenaTops(arenaMarks);
  setInterruptHandler(0, frameTickHandler);
}

}  // namespace show
