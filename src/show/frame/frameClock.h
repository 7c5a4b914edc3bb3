#pragma once
// The frame clock (a timer tick per display refresh), the retrace wait, the
// keyboard (ESC aborts, other keys skip) and the memory marks between effects.
#include <cstdint>

namespace show {

// Both +1 per display refresh, wrapping; only the effects reset them, and
// nothing resets them between effects. tickCount is the catch-up counter:
// an effect exchanges it with 0 each frame and advances its animation by the
// ticks it took. That leaves tickCount2 as the effect's clock: reset once at
// its start and only read after, it says how long the effect has run
// (effect C's drop, effect F's fade).
extern std::uint32_t tickCount;
extern std::uint32_t tickCount2;

inline constexpr int kNoKey = -1;

void waitRetrace();
std::uint16_t lockTimerToRefresh();
void frameTickHandler();
void quietTickHandler();
void keyboardHandler();
void installKeyboardHandler();
// The next queued key's character code (consumed), or kNoKey.
int pollSkipKey();
void markEffectMemory();
void releaseEffectMemory();

// Reads a counter and puts 0 in its place in one step that no tick can
// split. (Interrupts are taken only inside machine operations, and there are
// none between the read and the store.)
inline std::uint32_t exchangeTickCount() {
  std::uint32_t n = tickCount;
  tickCount = 0;
  return n;
}

// True from the first step of shutdown on; later ESC presses do nothing.
extern bool shutdownStarted;

}  // namespace show
