#pragma once
// Square waves through an ALSA PCM, fed by a thread of its own from the queued tones.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/services/clock.h"
#include "platform/services/speaker.h"
#include "platform/sound/tone_queue.h"

namespace pyx {

class AlsaSpeaker final : public Speaker {
 public:
  // Null when the PCM cannot be opened or set up. libasound never prints: it would write over
  // the screen.
  static std::unique_ptr<AlsaSpeaker> Open(Clock& clock, const std::string& pcmName);
  ~AlsaSpeaker() override;
  AlsaSpeaker(const AlsaSpeaker&) = delete;
  AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

  void Play(const ToneSegment& tone) override { queue_.Push(tone); }
  // Stops at once and lets the device go; later tones are dropped.
  void Close();
  // The streams that have played to the end and stopped the device: the next tone starts one
  // afresh. Tests wait for it instead of for time to pass.
  uint64_t quietStreams() const { return quietStreams_.load(std::memory_order_acquire); }

  struct Device;  // the PCM and its settings

 private:
  AlsaSpeaker(Clock& clock, std::unique_ptr<Device> device);
  void Run();

  Clock& clock_;
  std::unique_ptr<Device> device_;
  ToneQueue queue_;
  std::thread thread_;
  std::atomic<uint64_t> quietStreams_{0};
};

}  // namespace pyx
