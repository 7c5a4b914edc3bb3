// The sound-card driver. Every operation is a fixed sequence of port
// accesses; the card's documentation gives their meaning, the order here is
// what the card needs (reset before the voice set-up, the latch written with
// the mix control's latch select, the timer started before its line is
// opened).
#include "show/music/card.h"

#include "platform/services.h"
#include "show/frame/programImage.h"

namespace show {

using namespace platform;

std::uint8_t cardPresent;
std::uint16_t gusBase;
std::uint16_t gusIrq;
std::uint8_t foregroundRegister;

std::uint16_t voiceSelectPort;
std::uint16_t registerSelectPort;
std::uint16_t dataLowPort;
std::uint16_t dramDataPort;

const std::uint16_t gf1VolumeTable[65] = {
    0x0E00, 0xB000, 0xB800, 0xBC00, 0xBE00, 0xC000, 0xC400, 0xC800,  //
    0xCC00, 0xD000, 0xD200, 0xD400, 0xD600, 0xD800, 0xDA00, 0xDC00,  //
    0xDE00, 0xE000, 0xE100, 0xE200, 0xE300, 0xE400, 0xE500, 0xE600,  //
    0xE700, 0xE800, 0xE900, 0xEA00, 0xEB00, 0xEC00, 0xED00, 0xEE00,  //
    0xEF00, 0xF080, 0xF100, 0xF180, 0xF200, 0xF280, 0xF300, 0xF380,  //
    0xF400, 0xF480, 0xF500, 0xF580, 0xF600, 0xF680, 0xF700, 0xF780,  //
    0xF800, 0xF880, 0xF900, 0xF980, 0xFA00, 0xFA80, 0xFB00, 0xFB80,  //
    0xFC00, 0xFC80, 0xFD00, 0xFD80, 0xFE00, 0xFE80, 0xFF00, 0xFF80,  //
    0xFFF0,
};

const std::uint8_t channelPan[4] = {6, 8, 8, 6};

namespace {

// The real-mode vector setupCard replaced, and whether it did: the
// out-of-memory exit stops the song before any set-up.
std::uint32_t savedRealModeVector;
std::uint8_t vectorHooked;
CardTickWork tickWork;

StoredValues stored([] {
  cardPresent = 0;
  gusBase = 0x220;
  gusIrq = 11;
  foregroundRegister = 0x43;
  savedRealModeVector = 0;
  vectorHooked = 0;
  tickWork = nullptr;
  computeCardPorts();
});

struct LatchEntry {
  std::uint8_t line;
  std::uint8_t value;
};
const LatchEntry latchTable[] = {{2, 0x41}, {3, 0x43}, {5, 0x42}, {7, 0x44}, {11, 0x45}, {12, 0x46}, {15, 0x47}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One number of the variable's value. Skips to the first decimal digit and
// reads digits up to the first other character, which it consumes. At the
// end of the value it stops without moving past the NUL and reports that
// no number was there, so the caller keeps its default.
bool readNumber(const char*& p, std::uint32_t base, std::uint32_t& value) {
  while (*p != 0 && !isDigit(*p)) ++p;
  if (*p == 0) return false;
  value = 0;
  while (isDigit(*p)) {
    value = value * base + static_cast<std::uint32_t>(*p - '0');
    ++p;
  }
  if (*p != 0) ++p;
  return true;
}

std::uint16_t port(std::uint16_t offset) { return static_cast<std::uint16_t>(gusBase + offset); }

// The voice setup both resets share: every voice the card plays gets the
// fade rate and the silent floor.
void quietActiveVoices() {
  for (std::uint8_t v = 0; v < 14; ++v) {
    selectVoice(v);
    writeRegister8(kRampRate, 0x3F);
    writeRegister16(kCurrentVolume, gf1VolumeTable[0]);
  }
}

void stopVoiceAndRamp() {
  writeRegister8(kVoiceControl, kVoiceStop);
  writeRegister8(kVolumeControl, kRampStop);
}

void readStatusRegisters() {
  readRegister8(kDramDmaControl);
  readRegister8(kSamplingControl);
  readRegister8(kIrqSource);
}

}  // namespace

void setCardTickWork(CardTickWork work) { tickWork = work; }

void computeCardPorts() {
  voiceSelectPort = port(0x102);
  registerSelectPort = port(0x103);
  dataLowPort = port(0x104);
  dramDataPort = port(0x107);
}

std::uint8_t latchValue(int line) {
  for (const LatchEntry& e : latchTable) {
    if (e.line == line) return e.value;
  }
  return 0x00;
}

// Line 2 of an AT is the cascade: the card's "2" arrives on line 9.
int cardLine() { return gusIrq == 2 ? 9 : gusIrq; }

// --- register access ---------------------------------------------------------------

void selectVoice(std::uint8_t voice) { outByte(voiceSelectPort, voice); }
void selectRegister(std::uint8_t reg) { outByte(registerSelectPort, reg); }

void writeRegister16(std::uint8_t reg, std::uint16_t value) {
  outByte(registerSelectPort, reg);
  outWord(dataLowPort, value);
}

void writeRegister8(std::uint8_t reg, std::uint8_t value) {
  outByte(registerSelectPort, reg);
  outByte(port(kDataHigh), value);
}

std::uint16_t readRegister16(std::uint8_t reg) {
  outByte(registerSelectPort, reg);
  return inWord(dataLowPort);
}

std::uint8_t readRegister8(std::uint8_t reg) {
  outByte(registerSelectPort, reg);
  return inByte(port(kDataHigh));
}

void cardDelay() {
  for (int i = 0; i < 6; ++i) inByte(port(kMixControl));
}

void cardLongDelay() {
  for (int round = 0; round < 16; ++round) {
    for (int i = 0; i < 7; ++i) inByte(0x300);
  }
}

// --- operations ----------------------------------------------------------------------

bool detectCard() {
  static const char kName[] = "ULTRASND=";
  const char* s = environmentBlock();
  while (*s != 0) {
    int i = 0;
    while (i < 9 && s[i] == kName[i]) ++i;
    if (i == 9) {
      const char* p = s + 9;
      std::uint32_t value = 0;
      if (readNumber(p, 16, value)) {
        gusBase = static_cast<std::uint16_t>(value);
        if (readNumber(p, 16, value) && readNumber(p, 16, value) && readNumber(p, 10, value)) {
          gusIrq = static_cast<std::uint16_t>(value & 0xFF);
        }
      }
      computeCardPorts();
      cardPresent = 1;
      return true;
    }
    while (*s != 0) ++s;
    ++s;
  }
  return false;
}

void resetCard() {
  writeRegister8(kReset, 0x00);
  cardDelay();
  writeRegister8(kReset, 0x01);
  cardDelay();

  writeRegister8(kDramDmaControl, 0x00);
  writeRegister8(kTimerControlRegister, 0x00);
  writeRegister8(kSamplingControl, 0x00);

  writeRegister8(kActiveVoices, 0xCD);

  inByte(port(kIrqStatus));
  readStatusRegisters();

  for (int v = 31; v >= 0; --v) {
    selectVoice(static_cast<std::uint8_t>(v));
    stopVoiceAndRamp();
  }

  readStatusRegisters();

  writeRegister8(kReset, 0x07);

  quietActiveVoices();
}

void uploadToCard(std::uint32_t cardAddress, const std::uint8_t* source, std::uint32_t count) {
  while (count > 0) {
    // The tick handler re-selects foregroundRegister last, so recording it
    // before each select keeps an interrupted select-then-data pair whole.
    foregroundRegister = kDramAddressHigh;
    writeRegister8(kDramAddressHigh, static_cast<std::uint8_t>(cardAddress >> 16));
    foregroundRegister = kDramAddressLow;
    selectRegister(kDramAddressLow);
    do {
      outWord(dataLowPort, static_cast<std::uint16_t>(cardAddress));
      outByte(dramDataPort, *source++);
      ++cardAddress;
      --count;
    } while (count > 0 && (cardAddress & 0xFFFF) != 0);
  }
}

void setupCard() {
  outByte(port(kMixControl), 0x0B);

  writeRegister8(kReset, 0x00);
  cardLongDelay();
  writeRegister8(kReset, 0x01);
  cardLongDelay();

  writeRegister8(kDramDmaControl, 0x00);
  writeRegister8(kTimerControlRegister, 0x00);
  writeRegister8(kSamplingControl, 0x00);
  writeRegister8(kActiveVoices, 0x0D);

  quietActiveVoices();

  // Clear the latches, then set the interrupt latch: the mix control's bit 6
  // routes the IRQ/DMA control write to the interrupt half.
  outByte(port(kRegisterControl), 0x05);
  outByte(port(kMixControl), 0x08);
  outByte(port(kIrqDmaControl), 0x00);
  outByte(port(kRegisterControl), 0x00);

  outByte(port(kMixControl), 0x4B);
  outByte(port(kIrqDmaControl), latchValue(gusIrq));
  outByte(port(kMixControl), 0x09);

  writeRegister8(kReset, 0x03);
  writeRegister8(kTimer2Count, 0xCC);
  writeRegister8(kTimerControlRegister, 0x08);

  outByte(port(kTimerControl), 0x04);
  outByte(port(kTimerData), 0x02);

  int line = cardLine();
  setInterruptHandler(line, cardTickHandler);
  announceCardLine(line);
  savedRealModeVector = hookRealModeVector(line);
  vectorHooked = 1;
  unmaskLine(line);

  setTickRate(50);
}

// Timer 2 counts 320 us units, 3125 a second, up from the register to 256.
// A rate below 13 asks for more than 256 units; those run at the slowest
// rate the timer has, 256 units (register 0), about 12.2 ticks a second.
void setTickRate(int ticksPerSecond) {
  int count = ticksPerSecond > 0 ? 3125 / ticksPerSecond : 256;
  if (count > 256) count = 256;
  writeRegister8(kTimer2Count, static_cast<std::uint8_t>((256 - count) & 0xFF));
}

void stopSong() {
  int line = cardLine();
  if (vectorHooked) {
    setRealModeVector(line, savedRealModeVector);
    vectorHooked = 0;
  }
  maskLine(line);

  writeRegister8(kReset, 0x00);

  outByte(port(kMixControl), 0x0B);
  outByte(port(kMixControl), 0x03);

  for (int v = 13; v >= 0; --v) {
    selectVoice(static_cast<std::uint8_t>(v));
    stopVoiceAndRamp();
  }
}

void cardTickHandler() {
  outByte(kPicCommand, kEndOfInterrupt);
  if (cardLine() > 7) outByte(kSlavePicCommand, kEndOfInterrupt);
  enableInterrupts();

  writeRegister8(kTimerControlRegister, 0x00);
  writeRegister8(kTimerControlRegister, 0x08);

  if (tickWork) tickWork();

  outByte(registerSelectPort, foregroundRegister);
}

// --- voice primitives ------------------------------------------------------------------

void voiceHalt() { writeRegister8(kVoiceControl, kVoiceStop); }

void voiceSetPosition(std::uint32_t address) {
  writeRegister16(kPositionHigh, addressHigh(address));
  writeRegister16(kPositionLow, addressLow(address));
  cardDelay();
}

void voiceSetBounds(std::uint32_t end, std::uint32_t loop) {
  writeRegister16(kLoopEndHigh, addressHigh(end));
  writeRegister16(kLoopEndLow, addressLow(end));
  writeRegister16(kLoopStartHigh, addressHigh(loop));
  writeRegister16(kLoopStartLow, addressLow(loop));
}

std::uint16_t voiceReadPosition() {
  std::uint16_t h = readRegister16(kReadPositionHigh);
  std::uint16_t l = readRegister16(kReadPositionLow);
  return static_cast<std::uint16_t>((h << 7) | ((l >> 9) & 0x7F));
}

void voiceRun(std::uint8_t mode) {
  writeRegister8(kVoiceControl, mode);
  cardDelay();
}

// Ramps are written as words: the card keeps the high byte.
void voiceFadeOut(std::uint16_t from) {
  std::uint16_t floor = gf1VolumeTable[0];
  writeRegister8(kVolumeControl, kRampStop);
  if (from >= floor) {
    writeRegister16(kRampStart, floor);
    writeRegister16(kRampEnd, from);
    writeRegister8(kVolumeControl, kRampDown);
  } else {
    writeRegister16(kRampStart, from);
    writeRegister16(kRampEnd, floor);
    writeRegister8(kVolumeControl, kRampUp);
  }
}

void voiceSetLevel(std::uint16_t from, std::uint16_t to) {
  writeRegister8(kVolumeControl, kRampStop);
  if ((from >> 8) == (to >> 8)) {
    writeRegister16(kCurrentVolume, to);
  } else if (from >= to) {
    writeRegister16(kRampStart, to);
    writeRegister16(kRampEnd, from);
    writeRegister8(kVolumeControl, kRampDown);
  } else {
    writeRegister16(kRampStart, from);
    writeRegister16(kRampEnd, to);
    writeRegister8(kVolumeControl, kRampUp);
  }
}

void voiceSetFrequency(std::uint16_t fc) { writeRegister16(kFrequency, fc); }

}  // namespace show
