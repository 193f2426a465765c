/*
 * Places sounds one after another on a timeline and hands them to the speaker with absolute start
 * and end times. A new sound starts now or when the last closing silence ends, whichever is later.
 * PlayTune waits for its own last note to stop, while Tone waits only for the sound before it.
 */
#include "sound_cues/sound_cues.h"

#include <algorithm>

#include "platform/services/error_code.h"

namespace pyx {

void SoundCues::PlayTune(std::string_view musicString) {
  // Read it whole first: a bad string raises its error before anything sounds.
  const std::vector<Note> notes = ReadMusicString(musicString, music_);
  if (notes.empty()) return;
  int64_t start = std::max(clock_.NowNs(), silenceEndNs_);
  for (const Note& note : notes) {
    const int64_t soundEnd = start + note.soundUnits * kSpeakerUnitNs;
    speaker_.Play(ToneSegment{note.frequencyHz, start, soundEnd});
    soundEndNs_ = soundEnd;
    silenceEndNs_ = soundEnd + note.silenceUnits * kSpeakerUnitNs;
    start = silenceEndNs_;
  }
  clock_.SleepUntil(soundEndNs_);
}

void SoundCues::Tone(int frequencyHz, int ticks) {
  RequireRange(frequencyHz, 37, 32767, "tone frequency");
  RequireRange(ticks, 0, 65535, "tone ticks");
  clock_.SleepUntil(soundEndNs_);
  // A tone of 0 ticks queues nothing; its only effect is the wait above.
  if (ticks == 0) return;
  const int64_t start = std::max(clock_.NowNs(), silenceEndNs_);
  const int64_t end = start + static_cast<int64_t>(kUnitsPerTick) * ticks * kSpeakerUnitNs;
  speaker_.Play(ToneSegment{frequencyHz, start, end});
  soundEndNs_ = end;
  silenceEndNs_ = end;
}

}  // namespace pyx
