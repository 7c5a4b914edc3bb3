#pragma once
// The sound-card driver: finding the card, its registers, timer and voices.
// Everything here is port writes in a fixed order; the replay builds its
// per-tick voice update from the voice primitives at the bottom.
#include <cstdint>

namespace show {

// --- driver state --------------------------------------------------------------------
extern std::uint8_t cardPresent;         // 1 once detectCard found ULTRASND
extern std::uint16_t gusBase;            // card base port (0x220 until found)
extern std::uint16_t gusIrq;             // card interrupt line as configured (11 until found)
extern std::uint8_t foregroundRegister;  // last register selected outside the interrupt

// Ports the register access goes through, computed from gusBase by
// computeCardPorts() (initPlayer calls it before resetCard; detectCard also
// does, so they are right as soon as the base is known).
extern std::uint16_t voiceSelectPort;     // base + 0x102
extern std::uint16_t registerSelectPort;  // base + 0x103
extern std::uint16_t dataLowPort;         // base + 0x104 (16-bit data)
extern std::uint16_t dramDataPort;        // base + 0x107
void computeCardPorts();

// Port offsets from gusBase that are not kept.
inline constexpr std::uint16_t kMixControl = 0x000;
inline constexpr std::uint16_t kIrqStatus = 0x006;
inline constexpr std::uint16_t kTimerControl = 0x008;
inline constexpr std::uint16_t kTimerData = 0x009;
inline constexpr std::uint16_t kIrqDmaControl = 0x00B;
inline constexpr std::uint16_t kRegisterControl = 0x00F;
inline constexpr std::uint16_t kDataHigh = 0x105;

// GF1 register numbers.
enum CardRegister : std::uint8_t {
  kVoiceControl = 0x00,
  kFrequency = 0x01,
  kLoopStartHigh = 0x02,
  kLoopStartLow = 0x03,
  kLoopEndHigh = 0x04,
  kLoopEndLow = 0x05,
  kRampRate = 0x06,
  kRampStart = 0x07,
  kRampEnd = 0x08,
  kCurrentVolume = 0x09,
  kPositionHigh = 0x0A,
  kPositionLow = 0x0B,
  kPan = 0x0C,
  kVolumeControl = 0x0D,
  kActiveVoices = 0x0E,
  kDramDmaControl = 0x41,
  kDramAddressLow = 0x43,
  kDramAddressHigh = 0x44,
  kTimerControlRegister = 0x45,
  kTimer2Count = 0x47,
  kSamplingControl = 0x49,
  kReset = 0x4C,
  kReadPositionHigh = 0x8A,
  kReadPositionLow = 0x8B,
  kIrqSource = 0x8F,
};

// Voice control values.
inline constexpr std::uint8_t kVoiceStop = 0x03;
inline constexpr std::uint8_t kVoiceOnce = 0x00;
inline constexpr std::uint8_t kVoiceLoop = 0x08;
// Volume control values.
inline constexpr std::uint8_t kRampStop = 0x03;
inline constexpr std::uint8_t kRampUp = 0x00;
inline constexpr std::uint8_t kRampDown = 0x40;

// Card volume words by level 0..64; entry 0 is the floor for silence and fades.
extern const std::uint16_t gf1VolumeTable[65];
// Pan positions of channels 0..3 (channel c plays on voice c).
extern const std::uint8_t channelPan[4];
// IRQ/DMA control latch value for an interrupt line; 0x00 for a line the card cannot use.
std::uint8_t latchValue(int line);
// The line the handler is installed, masked and acknowledged on (2 is taken as 9).
int cardLine();

// --- register access -------------------------------------------------------------------
void selectVoice(std::uint8_t voice);
void selectRegister(std::uint8_t reg);
void writeRegister16(std::uint8_t reg, std::uint16_t value);
void writeRegister8(std::uint8_t reg, std::uint8_t value);
std::uint16_t readRegister16(std::uint8_t reg);
std::uint8_t readRegister8(std::uint8_t reg);
void cardDelay();      // six reads of the mix control port
void cardLongDelay();  // 112 reads of port 0x300

// --- operations ------------------------------------------------------------------------
bool detectCard();
void resetCard();
void uploadToCard(std::uint32_t cardAddress, const std::uint8_t* source, std::uint32_t count);
void setupCard();
void setTickRate(int ticksPerSecond);
void stopSong();

// The card's interrupt handler: acknowledges, enables interrupts, restarts
// timer 2, runs the tick's work, then re-selects foregroundRegister.
void cardTickHandler();
// The tick's work: what the driver calls at every tick of timer 2. The
// player hands its tick (cardTickBody: voice update, then sequencer step)
// over when it starts the song; until then a tick does no work.
using CardTickWork = void (*)();
void setCardTickWork(CardTickWork work);

// Card address A as a voice register pair: high = A >> 7, low = (A & 0x7F) << 9.
inline constexpr std::uint16_t addressHigh(std::uint32_t a) { return static_cast<std::uint16_t>(a >> 7); }
inline constexpr std::uint16_t addressLow(std::uint32_t a) { return static_cast<std::uint16_t>((a & 0x7F) << 9); }

// --- voice primitives, acting on the voice just selected --------------------------------
void voiceHalt();
void voiceSetPosition(std::uint32_t address);
void voiceSetBounds(std::uint32_t end, std::uint32_t loop);
std::uint16_t voiceReadPosition();  // low 16 bits of the current integer address
void voiceRun(std::uint8_t mode);   // kVoiceOnce or kVoiceLoop
void voiceFadeOut(std::uint16_t from);
void voiceSetLevel(std::uint16_t from, std::uint16_t to);
void voiceSetFrequency(std::uint16_t fc);

}  // namespace show
