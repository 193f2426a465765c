#pragma once
// Records every tone the sound cues queue.

#include <vector>

#include "platform/services/speaker.h"

namespace pyx {

class FakeSpeaker : public Speaker {
 public:
  void Play(const ToneSegment& tone) override { tones_.push_back(tone); }
  const std::vector<ToneSegment>& tones() const { return tones_; }
  void Clear() { tones_.clear(); }

 private:
  std::vector<ToneSegment> tones_;
};

}  // namespace pyx
