#pragma once
// The PC speaker through the Linux input device of the pcspkr driver (EV_SND / SND_TONE).

#include <memory>
#include <string>
#include <thread>

#include "platform/services/clock.h"
#include "platform/services/speaker.h"
#include "platform/sound/tone_queue.h"

namespace pyx {

class PcSpeaker final : public Speaker {
 public:
  // The first writable device named *pcspkr* in the folder, or null when there is none.
  static std::unique_ptr<PcSpeaker> Open(Clock& clock, const std::string& folder);
  ~PcSpeaker() override;
  PcSpeaker(const PcSpeaker&) = delete;
  PcSpeaker& operator=(const PcSpeaker&) = delete;

  void Play(const ToneSegment& tone) override { queue_.Push(tone); }
  // Silences the speaker at once; later tones are dropped.
  void Close();

 private:
  PcSpeaker(Clock& clock, int fd);
  void Run();
  // Sends a tone (0: quiet) unless it is already sounding; false when the device failed.
  bool SetTone(int frequencyHz);

  Clock& clock_;
  int fd_;
  int soundingHz_ = -1;
  ToneQueue queue_;
  std::thread thread_;
};

}  // namespace pyx
