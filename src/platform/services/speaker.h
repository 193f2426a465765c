#pragma once
// The sound device: plays square-wave tones at given times on the platform clock.

#include <cstdint>

namespace pyx {

struct ToneSegment {
  int frequencyHz = 0;
  int64_t startNs = 0;  // on the platform clock
  int64_t stopNs = 0;
  bool operator==(const ToneSegment&) const = default;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Queues one tone; segments come in time order and never overlap. Never blocks.
  virtual void Play(const ToneSegment& tone) = 0;
};

class SilentSpeaker : public Speaker {
 public:
  void Play(const ToneSegment&) override {}
};

}  // namespace pyx
