/*
 * Runs the show from start-up to exit: card, keyboard and sine table are prepared, then the
 * effects and text pages play in turn. The arena tops are marked once, after the player's set-up,
 * and go back to that mark before each effect, so the player's memory stays while the previous
 * effect's is given up. The orderly exits meet in shutdownAfterVideoMode; allocateOrLeave goes
 * around it.
 */
#include "show/frame/sequencer.h"

#include "platform/services.h"
#include "show/display/textPage.h"
#include "show/display/vgaLayer.h"
#include "show/effects/effects.h"
#include "show/frame/frameClock.h"
#include "show/frame/sineTable.h"
#include "show/music/player.h"

namespace show {

using namespace platform;

void runShow() {
  announceStep("loader");
  enableInterrupts();
  detectCard();
  installKeyboardHandler();
  printString("kvup [.]$");
  buildSineTable();
  printString("o$");
  if (cardPresent) {
    initPlayer();
    startSong();
    resetChannels();
  }
  setInterruptHandler(0, frameTickHandler);
  markEffectMemory();

  releaseEffectMemory();
  announceStep("effect-a");
  runEffectA();
  announceStep("credits-page");
  typePage(creditsPage());
  releaseEffectMemory();
  announceStep("effect-b");
  runEffectB();
  releaseEffectMemory();
  announceStep("effect-c");
  runEffectC();
  releaseEffectMemory();
  announceStep("effect-d");
  runEffectD();
  waitRetrace();
  blackPalette();
  setVideoMode(0x13);
  releaseEffectMemory();
  announceStep("effect-e");
  runEffectE();
  releaseEffectMemory();
  announceStep("effect-f");
  runEffectF();
  waitRetrace();
  blackPalette();
  setVideoMode(0x13);
  announceStep("closing-page");
  typingDelay = 3;
  typePage(closingPage());
  announceStep("finale");
  finale();
  shutdown();
}

// The last page is wiped from the top, two rows a refresh, while the music
// fades out over the second half.
void finale() {
  for (int f = 0; f < 100; ++f) {
    waitRetrace();
    // Two rows of 320 bytes; a hundred passes cover 64,000 bytes, the whole 320 x 200 screen.
    fillDisplay(static_cast<std::uint32_t>(f) * 640, 0, 640);
    if (f >= 50) {
      // Passes 50 to 99 take one step each, fifty at most, and the test below holds the volume at
      // 0.
      masterVolume = static_cast<std::int16_t>(masterVolume - 1);
      if (masterVolume < 0) masterVolume = 0;
    }
  }
}

namespace {
[[noreturn]] void shutdownAfterVideoMode(int status) {
  if (cardPresent) stopSong();
  // Interrupts are held off while the tick handler is swapped and the timer rate put back, so no
  // tick falls between the two.
  disableInterrupts();
  setInterruptHandler(0, quietTickHandler);
  setStandardTimerRate();
  enableInterrupts();
  exitToDos(status);
}
}  // namespace

void shutdown() {
  // Set first, because interrupts may still be on: a second ESC during the steps below would
  // otherwise enter shutdown again from keyboardHandler.
  shutdownStarted = true;
  setVideoMode(3);
  shutdownAfterVideoMode(0);
}

void* allocateOrExit(std::uint32_t size) {
  void* p = allocate(size);
  if (!p) outOfMemoryExit();
  return p;
}

void* allocateOrLeave(std::uint32_t size) {
  void* p = allocate(size);
  if (!p) exitToDos(1);
  return p;
}

void outOfMemoryExit() {
  shutdownStarted = true;
  setVideoMode(3);
  printString("Couldn't allocate memory for the program!$");
  shutdownAfterVideoMode(1);  // DOS gets a failure status
}

}  // namespace show
