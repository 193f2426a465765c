/*
 * Tests the sound cues against a fake clock and a fake speaker, from music string to recorded
 * tone. The speaker keeps each tone with its start and stop, while the clock shows how long the
 * caller was held, so the two can be compared. Lengths are given in speaker units and, rounded, in
 * milliseconds. The later tests cover how tones and tunes queue behind each other, what a bad
 * string raises, and the settings that last from one string to the next.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sound_cues/sound_cues.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_speaker.h"
#include "platform/services/error_code.h"

namespace pyx {
namespace {

// Rounds to whole tenths first, then scales: 56,640,000 ns gives 566.4, then 566, then 56.6.
double Ms(int64_t ns) { return std::round(ns / 100000.0) / 10.0; }  // to 0.1 ms

struct CueCase {
  const char* cue;
  std::vector<int> frequencies;
  int soundUnits, silenceUnits;
  // The hold leaves out the silence after the last note. For "aca" it is 3 * 42 + 2 * 6 = 138
  // units, 355.3 ms; adding up the rounded times would give 355.1.
  double soundMs, silenceMs, heldMs;
};

// Every cue of the system: its notes, each note's sound and silence, and how long the caller waits.
TEST(SoundCues, EveryCueOfTheSystem) {
  const CueCase cases[] = {
      {"o3 l64 t50 c", {523}, 26, 3, 66.9, 7.7, 66.9},
      {"o0 l6 t80 f", {87}, 175, 25, 450.6, 64.4, 450.6},
      {"o2 t180 l20 b", {494}, 22, 3, 56.6, 7.7, 56.6},
      {"o3 t180 l20 b", {988}, 22, 3, 56.6, 7.7, 56.6},
      {"o3 l20 t180 ab", {880, 988}, 22, 3, 56.6, 7.7, 121.0},
      {"o0 l10 t80 e", {82}, 105, 15, 270.3, 38.6, 270.3},
      {"o0 l5 t80 e", {82}, 210, 30, 540.7, 77.2, 540.7},
      {"o3 l30 t200 f", {699}, 14, 2, 36.0, 5.1, 36.0},
      {"t100 l20 o2 aca", {440, 262, 440}, 42, 6, 108.1, 15.4, 355.3},
  };
  for (const CueCase& c : cases) {
    SCOPED_TRACE(c.cue);
    FakeClock clock;
    // Starting away from zero shows that tones are timed from the present moment and not from the
    // clock's origin.
    clock.Advance(5 * kNanosPerSecond);
    FakeSpeaker speaker;
    SoundCues sound(speaker, clock);
    const int64_t start = clock.NowNs();
    sound.PlayTune(c.cue);
    // Must stop the test on a mismatch, since the loop below indexes tones by the expected count.
    ASSERT_EQ(speaker.tones().size(), c.frequencies.size());
    for (size_t i = 0; i < c.frequencies.size(); ++i) {
      const ToneSegment& tone = speaker.tones()[i];
      EXPECT_EQ(tone.frequencyHz, c.frequencies[i]);
      EXPECT_EQ(tone.stopNs - tone.startNs, c.soundUnits * kSpeakerUnitNs);
      EXPECT_EQ(Ms(tone.stopNs - tone.startNs), c.soundMs);
      // The last note has no successor to measure against; its silence is checked after the loop
      // through silenceEndNs.
      if (i + 1 < c.frequencies.size()) {
        EXPECT_EQ(speaker.tones()[i + 1].startNs - tone.stopNs, c.silenceUnits * kSpeakerUnitNs);
      }
    }
    EXPECT_EQ(speaker.tones().front().startNs, start);
    EXPECT_EQ(Ms(clock.NowNs() - start), c.heldMs);
    EXPECT_EQ(sound.silenceEndNs() - sound.soundEndNs(), c.silenceUnits * kSpeakerUnitNs);
    EXPECT_EQ(Ms(sound.silenceEndNs() - sound.soundEndNs()), c.silenceMs);
  }
}

TEST(SoundCues, ToneOfOneTickSounds22UnitsAndHoldsNobody) {
  FakeClock clock;
  FakeSpeaker speaker;
  SoundCues sound(speaker, clock);
  sound.Tone(800, 1);
  // The clock has not moved, though the speaker already holds the tone with its future stop time.
  EXPECT_EQ(clock.NowNs(), 0);
  ASSERT_EQ(speaker.tones().size(), 1u);
  EXPECT_EQ(speaker.tones()[0], (ToneSegment{800, 0, 22 * kSpeakerUnitNs}));
  EXPECT_EQ(Ms(22 * kSpeakerUnitNs), 56.6);
}

TEST(SoundCues, TwoTonesInARowSoundInTurn) {
  FakeClock clock;
  FakeSpeaker speaker;
  SoundCues sound(speaker, clock);
  sound.Tone(300, 1);
  sound.Tone(300, 1);  // returns when the first has ended
  EXPECT_EQ(clock.NowNs(), 22 * kSpeakerUnitNs);
  ASSERT_EQ(speaker.tones().size(), 2u);
  EXPECT_EQ(speaker.tones()[1].startNs, 22 * kSpeakerUnitNs);
}

TEST(SoundCues, TuneRightAfterAToneStartsWhenTheToneHasEnded) {
  FakeClock clock;
  FakeSpeaker speaker;
  SoundCues sound(speaker, clock);
  sound.Tone(300, 1);
  sound.PlayTune("o2 t180 l20 b");
  EXPECT_EQ(speaker.tones()[1].startNs, 22 * kSpeakerUnitNs);
  // 22 units waiting for the tone, then 22 for the note itself.
  EXPECT_EQ(clock.NowNs(), 44 * kSpeakerUnitNs);
}

TEST(SoundCues, ToneRightAfterATuneWaitsOnlyForItsClosingSilence) {
  FakeClock clock;
  FakeSpeaker speaker;
  SoundCues sound(speaker, clock);
  sound.PlayTune("o3 t180 l20 b");  // holds 22 units, then 3 units of silence run on
  EXPECT_EQ(clock.NowNs(), 22 * kSpeakerUnitNs);
  sound.Tone(300, 1);  // returns at once; the tone starts when the silence has ended
  EXPECT_EQ(clock.NowNs(), 22 * kSpeakerUnitNs);
  EXPECT_EQ(speaker.tones()[1].startNs, 25 * kSpeakerUnitNs);
}

TEST(SoundCues, MusicStringErrorsRaiseCode5BeforeAnythingSounds) {
  // The numbers lie outside the accepted ranges: "l64" plays in the cue table above, "l65" fails
  // here. In "c#" a good note comes before the fault, so the whole string has to be read before
  // its first note may sound.
  const char* cases[] = {"o7 c", "o-1 c", "l0 c", "l65 c", "t31 c", "t256 c", "x", "c#", "o c", "l"};
  for (const char* cue : cases) {
    FakeClock clock;
    FakeSpeaker speaker;
    SoundCues sound(speaker, clock);
    try {
      sound.PlayTune(cue);
      ADD_FAILURE() << cue << " raised nothing";
    } catch (const ErrorCode& failure) {
      EXPECT_EQ(failure.code(), 5) << cue;
    }
    EXPECT_TRUE(speaker.tones().empty()) << cue;
  }
}

TEST(SoundCues, OctaveLengthAndTempoCarryOverAndLettersCountInEitherCase) {
  MusicState state;
  auto notes = ReadMusicString("a", state);  // defaults: octave 4, length 4, tempo 120
  EXPECT_EQ(notes, (std::vector<Note>{{1760, 175, 25}}));
  // This string has no notes; it is read only for what it leaves in state.
  ReadMusicString("O2 L20 T100", state);
  notes = ReadMusicString("A", state);
  EXPECT_EQ(notes, (std::vector<Note>{{440, 42, 6}}));
  EXPECT_EQ(NoteFrequency('C', 2), 262);
  // The pitch doubles with each octave: A is 440 in octave 2, 1760 in octave 4 and 7040 in octave
  // 6.
  EXPECT_EQ(NoteFrequency('A', 6), 7040);
}

}  // namespace
}  // namespace pyx
