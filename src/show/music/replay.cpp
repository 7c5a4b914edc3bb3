// The replay engine. Pitch is kept as a period, volume as 0..63; both reach
// the card through tables (freqOfPeriod, gf1VolumeTable). Everything runs
// inside the card's tick, voice update first, so what a row decides is
// written at a fixed point after the next interrupt whatever the row cost.
#include "show/music/replay.h"

#include "assets/embedded.h"
#include "show/frame/programImage.h"
#include "show/music/card.h"
#include "show/music/module.h"

namespace show {

std::int16_t masterVolume;
std::uint16_t channelCount;
std::uint16_t speed;
std::uint16_t tickCounter;
std::uint16_t nextRow;
std::uint16_t songPosition;
std::uint8_t breakRow;
const std::uint8_t* rowPointer;
MusicChannel musicChannels[4];

const std::uint8_t vibratoSine[32] = {0,   25,  50,  74,  98,  120, 142, 162, 180, 197, 212, 225, 236, 244, 250, 254,
                                      255, 254, 250, 244, 236, 225, 212, 197, 180, 162, 142, 120, 98,  74,  50,  25};

namespace {

StoredValues stored([] {
  masterVolume = 64;
  channelCount = 0;
  speed = 0;
  tickCounter = 0;
  nextRow = 0;
  songPosition = 0;
  breakRow = 0;
  rowPointer = nullptr;
  for (MusicChannel& c : musicChannels) c = MusicChannel{};
});

constexpr int kChannels = 4;
constexpr std::uint8_t kLastNote = kNoteCount - 1;

// The pitch range of a channel: its finetune row's highest and lowest note.
int rowMinimum(const MusicChannel& c) { return periodTable[c.finetune][kLastNote]; }
int rowMaximum(const MusicChannel& c) { return periodTable[c.finetune][0]; }

// Sliding up stops at the highest note, sliding down at the lowest; the
// vibrato's output is held at both.
std::uint16_t notAboveTop(const MusicChannel& c, int p) {
  return static_cast<std::uint16_t>(p < rowMinimum(c) ? rowMinimum(c) : p);
}
std::uint16_t notBelowBottom(const MusicChannel& c, int p) {
  return static_cast<std::uint16_t>(p > rowMaximum(c) ? rowMaximum(c) : p);
}
std::uint16_t clampPeriod(const MusicChannel& c, int p) { return notBelowBottom(c, notAboveTop(c, p)); }

std::uint16_t clampVolume(int v) {
  if (v < 0) return 0;
  if (v >= 64) return 63;
  return static_cast<std::uint16_t>(v);
}

void setFrequencyFromPeriod(MusicChannel& c) { c.frequency = freqOfPeriod[c.period]; }

std::uint16_t notePeriod(const MusicChannel& c, int note) {
  return periodTable[c.finetune][note > kLastNote ? kLastNote : note];
}

// --- row tick -------------------------------------------------------------------------

void takeSample(MusicChannel& c, int s) {
  c.previousSample = c.sampleNumber;
  c.sampleNumber = static_cast<std::uint16_t>(s);
  c.volume = sampleSlots.volume[s] >= 64 ? 63 : sampleSlots.volume[s];
  c.voiceAction = kSwitchSample;
  c.sampleStart = sampleSlots.cardAddress[s];
  c.finetune = sampleSlots.finetune[s];
  c.voiceMode = kVoiceOnce;
  c.sampleEnd = sampleSlots.length[s];
  c.loopStart = sampleSlots.loopStart[s];
  c.loopLength = sampleSlots.loopLength[s];
  if (c.loopLength > 2) {
    c.voiceMode = kVoiceLoop;
    if (c.loopStart + c.loopLength <= c.sampleEnd) c.sampleEnd = static_cast<std::uint16_t>(c.loopStart + c.loopLength);
  }
}

void rowEffect(MusicChannel& c, std::uint8_t e, std::uint8_t x) {
  std::uint8_t y = x & 0x0F;
  switch (e) {
    case ARPEGGIO: {
      int n = noteOf(c.period);
      c.arpPeriod[0] = notePeriod(c, n);
      c.arpPeriod[1] = notePeriod(c, n + (x >> 4));
      c.arpPeriod[2] = notePeriod(c, n + y);
      break;
    }
    case TONE_PORTAMENTO:
      if (x == 0) x = static_cast<std::uint8_t>(c.portaSpeed);
      c.portaSpeed = x;
      c.param = x;
      break;
    case VIBRATO: {
      std::uint8_t depth = y ? y : c.vibratoDepth;
      std::uint8_t rate = (x & 0xF0) ? (x & 0xF0) : c.vibratoSpeed;
      c.vibratoDepth = depth;
      c.vibratoSpeed = rate;
      c.param = static_cast<std::uint8_t>(rate | depth);
      break;
    }
    case SAMPLE_OFFSET:
      // x = 0 is "no offset", whatever the sample's length.
      if (x != 0) {
        std::uint32_t offset = static_cast<std::uint32_t>(x) * 256;
        if (offset >= c.sampleEnd) offset = static_cast<std::uint16_t>(c.sampleEnd - 1);
        c.startOffset = static_cast<std::uint16_t>(offset);
      }
      break;
    case POSITION_JUMP:
      nextRow = 63;
      songPosition = x;
      break;
    case SET_VOLUME:
      c.volume = x >= 64 ? 63 : x;
      break;
    case PATTERN_BREAK: {
      nextRow = 63;
      if (x > 0x63) x = 0x63;
      int row = (x >> 4) * 10 + y;
      // A low digit above 9 (0x5F) would name a row past the pattern's
      // end; such a break starts the next pattern at its last row.
      breakRow = static_cast<std::uint8_t>(row > 63 ? 63 : row);
      break;
    }
    case SPEED_OR_TEMPO:
      if (x == 0) break;
      if (x < 32) {
        speed = x;
        tickCounter = x;
      } else {
        setTickRate((2 * x) / 5);
      }
      break;
    case EXTENDED:
      switch (x >> 4) {
        case FINE_PORTAMENTO_UP:
          c.period = notAboveTop(c, c.period - y);
          break;
        case FINE_PORTAMENTO_DOWN:
          c.period = notBelowBottom(c, c.period + y);
          break;
        case FINE_VOLUME_UP:
          c.volume = clampVolume(c.volume + y);
          break;
        case FINE_VOLUME_DOWN:
          c.volume = clampVolume(c.volume - y);
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

void cellStep(MusicChannel& c, const std::uint8_t* cell) {
  int s = (cell[0] & 0xF0) | (cell[2] >> 4);
  std::uint16_t p = static_cast<std::uint16_t>(((cell[0] & 0x0F) << 8) | cell[1]);
  std::uint8_t e = cell[2] & 0x0F;
  std::uint8_t x = cell[3];
  bool cut = e == EXTENDED && (x >> 4) == NOTE_CUT;
  bool delay = e == EXTENDED && (x >> 4) == NOTE_DELAY;

  c.lastVolume = c.volume;
  if (s != 0) takeSample(c, s);
  if (p != 0) {
    // The note is re-tuned to the sample's finetune.
    c.portaTarget = notePeriod(c, noteOf(p));
    if (e == TONE_PORTAMENTO || e == TONE_PORTAMENTO_VOLUME_SLIDE) {
      // Slid to by the portamento; not started.
    } else if (delay && (x & 0x0F) != 0) {
      c.voiceAction = kKeepVoice;
    } else {
      // ED0 is a delay of no ticks: the note starts at the row.
      c.voiceAction = kStartNote;
      c.vibratoPos = 0;
      c.period = c.portaTarget;
      setFrequencyFromPeriod(c);
    }
  }
  c.arpStep = 0;
  c.effect = e;
  c.param = x;
  // Only here does an arpeggio or vibrato offset left in the frequency go
  // back to the plain period; rows with effects 0 to 6 keep it.
  if (e >= 0x7 && !cut && !delay) setFrequencyFromPeriod(c);
  rowEffect(c, e, x);
}

void rowTick() {
  tickCounter = speed;
  if (nextRow >= 64) {
    if ((songPosition & 0xFF) >= songLength) songPosition = restartPosition < 120 ? restartPosition : 0;
    // The order table has 128 entries; a position past them (a song length
    // above 128 in the header) wraps instead of reading past the table.
    rowPointer = patternData + orderTable[songPosition & 0x7F] * channelCount * 256 + breakRow * 16;
    nextRow = breakRow;
    breakRow = 0;
    ++songPosition;
  }
  for (int ch = 0; ch < kChannels; ++ch) {
    cellStep(musicChannels[ch], rowPointer + 4 * ch);
    musicChannels[ch].tick = 0;
  }
  ++nextRow;
  rowPointer += channelCount * 4;
}

// --- effect tick ------------------------------------------------------------------------

void tonePortamento(MusicChannel& c, int step) {
  int p = c.period;
  if (p < c.portaTarget) {
    p += step;
    if (p > c.portaTarget) p = c.portaTarget;
  } else if (p > c.portaTarget) {
    p -= step;
    if (p < c.portaTarget) p = c.portaTarget;
  }
  c.period = static_cast<std::uint16_t>(p);
  setFrequencyFromPeriod(c);
}

// The period itself stays; only the frequency written to the card moves,
// up first (shorter period while bit 7 of the position is clear).
void vibrato(MusicChannel& c, std::uint8_t v) {
  c.vibratoPos = static_cast<std::uint8_t>(c.vibratoPos + 4 * (v >> 4));
  int delta = (vibratoSine[(c.vibratoPos >> 2) & 31] * (v & 0x0F)) >> 7;
  int p = (c.vibratoPos & 0x80) ? c.period + delta : c.period - delta;
  c.frequency = freqOfPeriod[clampPeriod(c, p)];
}

void twoSidedVolumeSlide(MusicChannel& c) { c.volume = clampVolume(c.volume + (c.param >> 4) - (c.param & 0x0F)); }

void effectTick() {
  for (int ch = 0; ch < kChannels; ++ch) {
    MusicChannel& c = musicChannels[ch];
    c.lastVolume = c.volume;
    ++c.tick;
    c.arpStep = static_cast<std::uint16_t>((c.arpStep + 1) % 3);
    if (c.effect == 0 && c.param == 0) continue;
    std::uint8_t y = c.param & 0x0F;
    switch (c.effect) {
      case ARPEGGIO:
        c.frequency = freqOfPeriod[c.arpPeriod[c.arpStep]];
        break;
      case PORTAMENTO_UP:
        c.period = notAboveTop(c, c.period - c.param);
        setFrequencyFromPeriod(c);
        break;
      case PORTAMENTO_DOWN:
        c.period = notBelowBottom(c, c.period + c.param);
        setFrequencyFromPeriod(c);
        break;
      case TONE_PORTAMENTO:
        tonePortamento(c, c.param);
        break;
      case VIBRATO:
        vibrato(c, c.param);
        break;
      case TONE_PORTAMENTO_VOLUME_SLIDE:
        twoSidedVolumeSlide(c);
        tonePortamento(c, c.portaSpeed);
        break;
      case VIBRATO_VOLUME_SLIDE:
        twoSidedVolumeSlide(c);
        vibrato(c, static_cast<std::uint8_t>(c.vibratoSpeed | c.vibratoDepth));
        break;
      case VOLUME_SLIDE: {
        int up = c.param >> 4;
        c.volume = clampVolume(up ? c.volume + up : c.volume - y);
        break;
      }
      case EXTENDED:
        if (c.tick != y) break;
        switch (c.param >> 4) {
          case RETRIGGER:
            c.tick = 0;
            c.voiceAction = kStartNote;
            break;
          case NOTE_CUT:
            c.period = 0;
            c.frequency = 0;
            break;
          case NOTE_DELAY:
            c.voiceAction = kStartNote;
            c.vibratoPos = 0;
            c.period = c.portaTarget;
            setFrequencyFromPeriod(c);
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

std::uint16_t cardVolume(std::uint16_t volume) { return gf1VolumeTable[(volume * masterVolume + 32) >> 6]; }

// --- voice update ------------------------------------------------------------------------

void voiceUpdate() {
  // Pass 1: every voice about to be re-addressed fades out first, so the
  // jump to a new place in card memory is not heard as a click.
  for (int ch = 0; ch < kChannels; ++ch) {
    MusicChannel& c = musicChannels[ch];
    selectVoice(static_cast<std::uint8_t>(ch));
    bool switching = c.voiceAction == kSwitchSample && c.sampleNumber != c.previousSample;
    bool jumping = c.voiceAction == kKeepVoice && c.startOffset != 0;
    if (c.voiceAction == kStartNote || switching || jumping) {
      voiceFadeOut(cardVolume(c.lastVolume));
      c.lastVolume = 0;
    }
  }
  // Pass 2: place, bound, level and tune each voice.
  for (int ch = 0; ch < kChannels; ++ch) {
    MusicChannel& c = musicChannels[ch];
    selectVoice(static_cast<std::uint8_t>(ch));
    bool newSample = c.sampleNumber != c.previousSample;
    if (c.voiceAction == kStartNote) {
      voiceHalt();
      cardDelay();
      voiceSetPosition(c.sampleStart + c.startOffset);
      if (newSample) {
        voiceSetBounds(c.sampleStart + c.sampleEnd, c.sampleStart + c.loopStart);
        voiceHalt();
      }
    } else if (c.voiceAction == kSwitchSample && newSample) {
      // The new sample takes over at the old one's offset. A channel that
      // never had a sample has no offset to keep and starts at the front.
      std::uint16_t p = voiceReadPosition();
      std::uint16_t r = 0;
      if (c.previousSample != 0)
        r = static_cast<std::uint16_t>(p - static_cast<std::uint16_t>(sampleSlots.cardAddress[c.previousSample]));
      if (r >= c.sampleEnd) r = static_cast<std::uint16_t>(c.sampleEnd - 1);
      if (c.startOffset == 0) c.startOffset = r;
      // The voice keeps playing while it is re-addressed, and the card
      // plays on between two port writes: the new bounds go first, so the
      // new place is never measured against the old sample's loop end
      // (which would wrap it back into the old sample's memory).
      voiceSetBounds(c.sampleStart + c.sampleEnd, c.sampleStart + c.loopStart);
      voiceSetPosition(c.sampleStart + c.startOffset);
      voiceRun(static_cast<std::uint8_t>(c.voiceMode));
    } else if (c.voiceAction == kKeepVoice && c.startOffset != 0) {
      voiceSetPosition(c.sampleStart + c.startOffset);
    }
    voiceSetLevel(cardVolume(c.lastVolume), cardVolume(c.volume));
    voiceSetFrequency(c.frequency);
  }
  // Pass 3: start the notes.
  for (int ch = 0; ch < kChannels; ++ch) {
    MusicChannel& c = musicChannels[ch];
    selectVoice(static_cast<std::uint8_t>(ch));
    if (c.voiceAction == kStartNote) voiceRun(static_cast<std::uint8_t>(c.voiceMode));
    c.voiceAction = kKeepVoice;
    c.startOffset = 0;
  }
}

void sequencerStep() {
  --tickCounter;
  if (tickCounter == 0)
    rowTick();
  else
    effectTick();
}

void cardTickBody() {
  voiceUpdate();
  sequencerStep();
}

// --- start-up --------------------------------------------------------------------------

void initPlayer() { initPlayerWith(embedded_song); }

void initPlayerWith(const std::uint8_t* image) {
  masterVolume = 40;
  channelCount = 4;
  // The kept ports come from gusBase; the reset already goes through them.
  computeCardPorts();
  resetCard();
  loadModule(image);
  for (int ch = 0; ch < kChannels; ++ch) {
    selectVoice(static_cast<std::uint8_t>(ch));
    writeRegister8(kPan, channelPan[ch]);
  }
}

void startSong() {
  nextRow = 64;
  songPosition = 0;
  speed = 6;
  tickCounter = 1;
  computeFreqOfPeriod();
  setCardTickWork(cardTickBody);
  setupCard();
}

void resetChannels() {
  for (MusicChannel& c : musicChannels) {
    c.frequency = 0;
    c.volume = 0;
  }
}

}  // namespace show
