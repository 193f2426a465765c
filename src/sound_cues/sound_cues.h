#pragma once
// The speaker timeline: tunes and tones in the order of the calls, timed on the platform clock,
// played by whichever sound device was chosen at start-up.

#include "sound_cues/music_string.h"
#include "platform/services/clock.h"
#include "platform/services/sound.h"
#include "platform/services/speaker.h"

namespace pyx {

class SoundCues : public Sound {
 public:
  SoundCues(Speaker& speaker, Clock& clock) : speaker_(speaker), clock_(clock) {}

  void PlayTune(std::string_view musicString) override;
  void Tone(int frequencyHz, int ticks) override;

  // When the last queued sound stops sounding, and when its closing silence ends.
  int64_t soundEndNs() const { return soundEndNs_; }
  int64_t silenceEndNs() const { return silenceEndNs_; }

 private:
  Speaker& speaker_;
  Clock& clock_;
  MusicState music_;
  int64_t soundEndNs_ = 0;
  int64_t silenceEndNs_ = 0;
};

}  // namespace pyx
