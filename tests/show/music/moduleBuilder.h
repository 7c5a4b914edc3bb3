#pragma once
// Small modules made in the test, and a stand-in card that records what
// the player writes to it, so the tests see every register value exactly.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "machine/device.h"
#include "machine/machine.h"
#include "show/music/card.h"
#include "show/music/module.h"
#include "show/music/replay.h"
#include "support/testPc.h"

namespace music_test {

// A four-channel module: 31 empty slots, no positions, patterns grown on use.
class ModuleBuilder {
 public:
  ModuleBuilder() : bytes_(1084, 0) {
    bytes_[1080] = 'M';
    bytes_[1081] = '.';
    bytes_[1082] = 'K';
    bytes_[1083] = '.';
  }

  struct Slot {
    int words = 0;
    int finetune = 0;
    int volume = 64;
    int loopStartWords = 0;
    int loopLengthWords = 1;
    std::uint8_t fill = 0;  // sample byte i is fill + i
  };
  ModuleBuilder& slot(int s, const Slot& slot) {
    slots_[s] = slot;
    return *this;
  }
  ModuleBuilder& orders(std::vector<int> positions, int restart = 127) {
    bytes_[950] = static_cast<std::uint8_t>(positions.size());
    bytes_[951] = static_cast<std::uint8_t>(restart);
    for (std::size_t i = 0; i < positions.size(); ++i) bytes_[952 + i] = static_cast<std::uint8_t>(positions[i]);
    return *this;
  }
  // An order entry past the song's end (it still counts for the patterns).
  ModuleBuilder& orderEntry(int index, int pattern) {
    bytes_[952 + index] = static_cast<std::uint8_t>(pattern);
    return *this;
  }
  ModuleBuilder& cell(int pattern, int row, int channel, int sample, int period, int effect = 0, int param = 0) {
    std::size_t need = 1084 + static_cast<std::size_t>(pattern + 1) * 1024;
    if (patterns_.size() < need - 1084) patterns_.resize(need - 1084, 0);
    std::uint8_t* c = &patterns_[static_cast<std::size_t>(pattern) * 1024 + row * 16 + channel * 4];
    c[0] = static_cast<std::uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F));
    c[1] = static_cast<std::uint8_t>(period & 0xFF);
    c[2] = static_cast<std::uint8_t>(((sample & 0x0F) << 4) | (effect & 0x0F));
    c[3] = static_cast<std::uint8_t>(param);
    return *this;
  }

  std::vector<std::uint8_t> build() const {
    std::vector<std::uint8_t> m = bytes_;
    int highest = 0;
    for (int i = 0; i < 128; ++i) highest = std::max<int>(highest, m[952 + i]);
    std::vector<std::uint8_t> pats = patterns_;
    pats.resize(static_cast<std::size_t>(highest + 1) * 1024, 0);
    for (int s = 1; s <= 31; ++s) {
      const Slot& sl = slots_[s];
      std::uint8_t* h = &m[20 + (s - 1) * 30];
      h[22] = static_cast<std::uint8_t>(sl.words >> 8);
      h[23] = static_cast<std::uint8_t>(sl.words);
      h[24] = static_cast<std::uint8_t>(sl.finetune);
      h[25] = static_cast<std::uint8_t>(sl.volume);
      h[26] = static_cast<std::uint8_t>(sl.loopStartWords >> 8);
      h[27] = static_cast<std::uint8_t>(sl.loopStartWords);
      h[28] = static_cast<std::uint8_t>(sl.loopLengthWords >> 8);
      h[29] = static_cast<std::uint8_t>(sl.loopLengthWords);
    }
    m.insert(m.end(), pats.begin(), pats.end());
    for (int s = 1; s <= 31; ++s)
      for (int i = 0; i < 2 * slots_[s].words; ++i) m.push_back(static_cast<std::uint8_t>(slots_[s].fill + i));
    return m;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> patterns_;
  std::array<Slot, 32> slots_{};
};

// Decodes the card's register protocol and keeps each voice's registers,
// card memory, and the order of everything written.
class RecordingCard : public machine::PortDevice {
 public:
  static constexpr std::uint16_t kBase = 0x240;
  struct Write {
    int voice;
    int reg;
    std::uint16_t value;
  };

  std::uint8_t in8(std::uint16_t port) override {
    if (port == kBase + 0x105) return 0;
    return 0;
  }
  std::uint16_t in16(std::uint16_t port) override {
    if (port == kBase + 0x104) {
      if (reg_ == 0x8A) return positionHigh[voice_];
      if (reg_ == 0x8B) return positionLow[voice_];
    }
    return 0;
  }
  void out8(std::uint16_t port, std::uint8_t v) override {
    switch (port - kBase) {
      case 0x102:
        voice_ = v & 31;
        break;
      case 0x103:
        reg_ = v;
        break;
      case 0x105:
        store(v);
        break;
      case 0x107:
        dram[dramAddress_ & 0xFFFFF] = v;
        break;
      default:
        break;
    }
  }
  void out16(std::uint16_t port, std::uint16_t v) override {
    if (port == kBase + 0x104) {
      // Ramp ends are written as words and keep the high byte.
      store((reg_ == 0x07 || reg_ == 0x08) ? static_cast<std::uint16_t>(v >> 8) : v);
    } else {
      out8(port, static_cast<std::uint8_t>(v));
      out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(v >> 8));
    }
  }

  // Writes to one voice since the log was last cleared.
  std::vector<Write> writesTo(int voice) const {
    std::vector<Write> out;
    for (const Write& w : log)
      if (w.voice == voice && w.reg < 0x40) out.push_back(w);
    return out;
  }
  // Card address in a voice's position or bound register pair.
  std::uint32_t address(int voice, int highReg) const {
    return (static_cast<std::uint32_t>(regs[voice][highReg]) << 7) | (regs[voice][highReg + 1] >> 9);
  }
  // Makes the voice report `address` as its current position.
  void setPlayingAt(int voice, std::uint32_t address) {
    positionHigh[voice] = static_cast<std::uint16_t>(address >> 7);
    positionLow[voice] = static_cast<std::uint16_t>((address & 0x7F) << 9);
  }

  std::array<std::array<std::uint16_t, 0x40>, 32> regs{};  // voice registers
  std::array<std::uint16_t, 0x50> global{};                // 0x40 and up
  std::array<std::uint16_t, 32> positionHigh{}, positionLow{};
  std::vector<std::uint8_t> dram = std::vector<std::uint8_t>(1 << 20, 0);
  std::vector<Write> log;

 private:
  void store(std::uint16_t v) {
    if (reg_ == 0x43) dramAddress_ = (dramAddress_ & 0xFF0000) | v;
    if (reg_ == 0x44) dramAddress_ = (dramAddress_ & 0xFFFF) | (static_cast<std::uint32_t>(v & 0xFF) << 16);
    if (reg_ < 0x40) regs[voice_][reg_] = v;
    if (reg_ >= 0x40 && reg_ < 0x50) global[reg_] = v;
    log.push_back({voice_, reg_, v});
  }
  int voice_ = 0;
  std::uint8_t reg_ = 0;
  std::uint32_t dramAddress_ = 0;
};

// A fresh PC whose card is the recorder, with a module loaded and started.
struct PlayerPc {
  explicit PlayerPc(const std::vector<std::uint8_t>& module, platform::PlatformConfig config = {})
      : pc(noCard(), config), image(module) {
    this->pc.machine.mapPorts(RecordingCard::kBase, RecordingCard::kBase + 0x0F, &card);
    this->pc.machine.mapPorts(RecordingCard::kBase + 0x100, RecordingCard::kBase + 0x10F, &card);
    show::gusBase = RecordingCard::kBase;
    show::gusIrq = 5;
    show::cardPresent = 1;
  }
  static machine::MachineConfig noCard() {
    machine::MachineConfig mc;
    mc.soundCard = false;
    return mc;
  }
  // initPlayer, startSong and resetChannels, as the show runs them.
  void start() {
    show::initPlayerWith(image.data());
    show::startSong();
    show::resetChannels();
    card.log.clear();
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) show::cardTickBody();
  }

  RecordingCard card;
  testing_support::TestPc pc;
  std::vector<std::uint8_t> image;
};

inline show::MusicChannel& channel(int c) { return show::musicChannels[c]; }

}  // namespace music_test
