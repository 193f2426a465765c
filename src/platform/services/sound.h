#pragma once
// The sound cues as the screens use them: music strings and single tones.

#include <string_view>

namespace pyx {

class Sound {
 public:
  virtual ~Sound() = default;
  // Queues the notes and returns when the last one has stopped sounding; its closing silence
  // runs on while the caller goes on.
  virtual void PlayTune(std::string_view musicString) = 0;
  // Waits until every earlier sound has stopped sounding, queues the tone and returns at once.
  virtual void Tone(int frequencyHz, int ticks) = 0;
};

}  // namespace pyx
