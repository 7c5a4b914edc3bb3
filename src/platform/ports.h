#pragma once
// The PC's fixed I/O ports by name: the interrupt controllers, timer
// channel 0, the keyboard controller's data port and the VGA. The sound
// card's ports move with its base and are kept by its driver.
#include <cstdint>

namespace platform {

// --- 8259 interrupt controllers --------------------------------------------------
inline constexpr std::uint16_t kPicCommand = 0x20;
inline constexpr std::uint16_t kPicMask = 0x21;
inline constexpr std::uint16_t kSlavePicCommand = 0xA0;
inline constexpr std::uint16_t kSlavePicMask = 0xA1;
inline constexpr std::uint8_t kEndOfInterrupt = 0x20;  // non-specific EOI

// --- 8254 timer, channel 0 --------------------------------------------------------
inline constexpr std::uint16_t kTimerChannel0 = 0x40;
inline constexpr std::uint16_t kTimerCommand = 0x43;
inline constexpr std::uint8_t kTimerOneShot = 0x30;     // channel 0, low then high byte, mode 0
inline constexpr std::uint8_t kTimerSquareWave = 0x36;  // channel 0, low then high byte, mode 3

// --- keyboard controller ------------------------------------------------------------
inline constexpr std::uint16_t kKeyboardData = 0x60;

// --- VGA ------------------------------------------------------------------------------
inline constexpr std::uint16_t kAttributeController = 0x3C0;  // index and data, by the flip-flop
inline constexpr std::uint16_t kMiscOutputWrite = 0x3C2;
inline constexpr std::uint16_t kSequencerIndex = 0x3C4;
inline constexpr std::uint16_t kDacWriteIndex = 0x3C8;
inline constexpr std::uint16_t kDacData = 0x3C9;
inline constexpr std::uint16_t kGraphicsIndex = 0x3CE;
inline constexpr std::uint16_t kCrtcIndex = 0x3D4;
inline constexpr std::uint16_t kCrtcData = 0x3D5;
inline constexpr std::uint16_t kInputStatus1 = 0x3DA;   // reading it also resets the attribute flip-flop
inline constexpr std::uint8_t kVerticalRetrace = 0x08;  // input status 1, bit 3

// Sequencer register 2: the planes a CPU write reaches.
inline constexpr std::uint8_t kMapMask = 0x02;
// Writing this bit with an attribute index hands the palette back to the display.
inline constexpr std::uint8_t kAttributePaletteOn = 0x20;

}  // namespace platform
