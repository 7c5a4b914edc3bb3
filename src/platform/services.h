#pragma once
// The program's only door to the machine: port I/O, the interrupt flag,
// interrupt handlers and masks, memory, display memory, and the BIOS and DOS
// services. Each call acts on the current platform (platform::current()).
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "platform/ports.h"

namespace platform {

inline constexpr std::uint32_t kDisplayMemory = 0xA0000;

// --- ports ---------------------------------------------------------------------
inline std::uint8_t inByte(std::uint16_t port) { return current().machine().in8(port); }
inline void outByte(std::uint16_t port, std::uint8_t v) { current().machine().out8(port, v); }
inline std::uint16_t inWord(std::uint16_t port) { return current().machine().in16(port); }
inline void outWord(std::uint16_t port, std::uint16_t v) { current().machine().out16(port, v); }
// Polls `port` until (value AND mask) == want; returns the last value read.
inline std::uint8_t pollPort(std::uint16_t port, std::uint8_t mask, std::uint8_t want) {
  return current().machine().pollUntil(port, mask, want);
}

// Timer channel 0 at its standard rate: a square wave from 65536, 18.2 ticks
// a second, as the firmware leaves it and as the program hands it back.
inline void setStandardTimerRate() {
  outByte(kTimerCommand, kTimerSquareWave);
  outByte(kTimerChannel0, 0x00);
  outByte(kTimerChannel0, 0x00);
}

// --- the interrupt flag ----------------------------------------------------------
inline void disableInterrupts() { current().machine().setInterruptFlag(false); }
inline void enableInterrupts() { current().machine().setInterruptFlag(true); }
inline bool interruptsEnabled() { return current().machine().interruptFlag(); }

// --- hardware interrupts by line ---------------------------------------------------
inline InterruptHandler getInterruptHandler(int line) { return current().handler(line); }
inline void setInterruptHandler(int line, InterruptHandler h) { current().setHandler(line, h); }
inline void maskLine(int line) { current().maskLine(line); }
inline void unmaskLine(int line) { current().unmaskLine(line); }
inline std::uint32_t hookRealModeVector(int line) { return current().hookRealModeVector(line); }
inline void setRealModeVector(int line, std::uint32_t v) { current().setRealModeVector(line, v); }

// --- memory ------------------------------------------------------------------------
// Conventional arena first, then extended; nullptr when neither has room.
inline void* allocate(std::uint32_t size) { return current().allocate(size); }
inline ArenaTops arenaTops() { return current().arenaTops(); }
inline void setArenaTops(ArenaTops t) { current().setArenaTops(t); }
inline std::uint32_t linearAddress(const void* p) { return current().linearAddress(p); }
// A data segment whose base is `p`: in flat memory the same pointer.
inline const void* segmentWithBase(const void* p) { return p; }

// --- display memory: offsets from physical 0xA0000 ----------------------------------
inline void pokeDisplay(std::uint32_t offset, std::uint8_t v) {
  current().machine().memWrite(kDisplayMemory + offset, v);
}
inline void copyToDisplay(std::uint32_t offset, const void* src, std::size_t count) {
  current().machine().memWriteBlock(kDisplayMemory + offset, static_cast<const std::uint8_t*>(src), count);
}
inline void fillDisplay(std::uint32_t offset, std::uint8_t v, std::size_t count) {
  current().machine().memFill(kDisplayMemory + offset, v, count);
}
inline void copyFromDisplay(void* dst, std::uint32_t offset, std::size_t count) {
  current().machine().memReadBlock(kDisplayMemory + offset, static_cast<std::uint8_t*>(dst), count);
}

// --- BIOS ----------------------------------------------------------------------------
inline void setVideoMode(std::uint8_t mode) { current().setVideoMode(mode); }
// Keyboard service AH = 1: is a key waiting? (it stays queued)
inline bool keyWaiting() { return current().keyWaiting(); }
// Keyboard service AH = 0: removes the next key, waiting for one if needed;
// scan code in the high byte, character code in the low byte.
inline std::uint16_t readKey() { return current().readKey(); }

// --- DOS -----------------------------------------------------------------------------
inline void printString(const char* dollarTerminated) { current().printString(dollarTerminated); }
inline void printChar(char c) { current().printChar(c); }
inline const char* environmentBlock() { return current().environment(); }
[[noreturn]] inline void exitToDos(int status) { current().exitToDos(status); }

// --- marks for the host ----------------------------------------------------------------
// Names the step of the sequence that begins now; free of virtual time.
inline void announceStep(const char* name) { current().announceStep(name); }
// Names the line the card's interrupt handler was just installed on.
inline void announceCardLine(int line) { current().announceCardLine(line); }

}  // namespace platform
