#pragma once
// The module player: loading the song and playing it from the card's timer.
// Each card tick first writes to the voices what the previous tick decided
// (voiceUpdate), then reads the next row or runs the effects (sequencerStep).
#include <cstdint>

namespace show {

// 64 as stored, 40 after initPlayer; the finale steps it down to 0.
extern std::int16_t masterVolume;

// --- song state ----------------------------------------------------------------------
extern std::uint16_t channelCount;
extern std::uint16_t speed;
extern std::uint16_t tickCounter;
extern std::uint16_t nextRow;
extern std::uint16_t songPosition;
extern std::uint8_t breakRow;
extern const std::uint8_t* rowPointer;

struct MusicChannel {
  std::uint32_t sampleStart;
  std::uint16_t frequency;
  std::uint16_t volume;
  std::uint16_t lastVolume;
  std::uint16_t finetune;
  std::uint16_t loopStart;
  std::uint16_t loopLength;
  std::uint16_t sampleEnd;
  std::uint16_t period;
  std::uint8_t effect;
  std::uint8_t param;
  std::uint8_t vibratoPos;
  std::uint8_t vibratoDepth;
  std::uint8_t vibratoSpeed;
  std::uint16_t portaTarget;
  std::uint16_t portaSpeed;
  std::uint16_t tick;
  std::uint16_t sampleNumber;
  std::uint16_t previousSample;
  std::uint16_t arpPeriod[3];
  std::uint16_t arpStep;
  std::uint16_t voiceAction;
  std::uint16_t voiceMode;
  std::uint16_t startOffset;
};

// The effect commands of a cell (its effect number), and those of command E
// by the high nibble of the parameter. The rest do nothing here.
enum ReplayCommand : std::uint8_t {
  ARPEGGIO = 0x0,
  PORTAMENTO_UP = 0x1,
  PORTAMENTO_DOWN = 0x2,
  TONE_PORTAMENTO = 0x3,
  VIBRATO = 0x4,
  TONE_PORTAMENTO_VOLUME_SLIDE = 0x5,
  VIBRATO_VOLUME_SLIDE = 0x6,
  SAMPLE_OFFSET = 0x9,
  VOLUME_SLIDE = 0xA,
  POSITION_JUMP = 0xB,
  SET_VOLUME = 0xC,
  PATTERN_BREAK = 0xD,
  EXTENDED = 0xE,
  SPEED_OR_TEMPO = 0xF,
};
enum ExtendedCommand : std::uint8_t {
  FINE_PORTAMENTO_UP = 0x1,
  FINE_PORTAMENTO_DOWN = 0x2,
  RETRIGGER = 0x9,
  FINE_VOLUME_UP = 0xA,
  FINE_VOLUME_DOWN = 0xB,
  NOTE_CUT = 0xC,
  NOTE_DELAY = 0xD,
};

// What the next voice update does with a channel.
inline constexpr std::uint16_t kKeepVoice = 0;
inline constexpr std::uint16_t kSwitchSample = 1;
inline constexpr std::uint16_t kStartNote = 2;

extern MusicChannel musicChannels[4];
extern const std::uint8_t vibratoSine[32];

// --- operations --------------------------------------------------------------------------
void initPlayer();
// initPlayer with another module image in place of the embedded song.
void initPlayerWith(const std::uint8_t* image);
void startSong();
void resetChannels();

// The card volume word of a channel volume 0..63 at the current masterVolume.
std::uint16_t cardVolume(std::uint16_t volume);
void voiceUpdate();
void sequencerStep();
// One card tick of the player: the voice update, then the sequencer step.
// startSong hands it to the card driver (setCardTickWork).
void cardTickBody();

}  // namespace show
