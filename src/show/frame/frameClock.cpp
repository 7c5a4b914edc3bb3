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
  pollPort(kInputStatus1, kVerticalRetrace, 0);                 // let a retrace in progress finish
  pollPort(kInputStatus1, kVerticalRetrace, kVerticalRetrace);  // then catch the start of the next one
}

// Lets the timer count down from 65536 for one refresh, then reloads it with the count that
// passed. Interrupts stay off so that no handler can stretch the measurement. If 48,500 is left,
// the period is 65,536 - 48,500 = 17,036, about 70 ticks a second.
std::uint16_t lockTimerToRefresh() {
  disableInterrupts();
  waitRetrace();
  outByte(kTimerCommand, kTimerOneShot);
  outByte(kTimerChannel0, 0);
  outByte(kTimerChannel0, 0);  // count from 65536
  waitRetrace();               // one display frame later
  std::uint16_t low = inByte(kTimerChannel0);
  std::uint16_t high = inByte(kTimerChannel0);
  std::uint16_t count = static_cast<std::uint16_t>(low | (high << 8));
  std::uint16_t elapsed = static_cast<std::uint16_t>(0x10000 - count);
  outByte(kTimerCommand, kTimerSquareWave);
  outByte(kTimerChannel0, static_cast<std::uint8_t>(elapsed));
  outByte(kTimerChannel0, static_cast<std::uint8_t>(elapsed >> 8));
  enableInterrupts();
  return elapsed;
}

void frameTickHandler() {
  outByte(kPicCommand, kEndOfInterrupt);
  enableInterrupts();
  ++tickCount;
  ++tickCount2;
}

void quietTickHandler() { outByte(kPicCommand, kEndOfInterrupt); }

void keyboardHandler() {
  enableInterrupts();
  // Sent before the ESC test because shutdown() does not return, so a later acknowledgement would
  // never go out.
  outByte(kPicCommand, kEndOfInterrupt);
  std::uint8_t code = inByte(kKeyboardData);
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
  // Gives up everything allocated since markEffectMemory, which must have run first: until then
  // the marks are empty.
  setArenaTops(arenaMarks);
  setInterruptHandler(0, frameTickHandler);
}

}  // namespace show
