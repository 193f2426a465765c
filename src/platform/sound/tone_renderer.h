#pragma once
// Turns tone segments on the clock into square-wave sample frames at a fixed rate.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/services/speaker.h"

namespace pyx {

class ToneRenderer {
 public:
  ToneRenderer(int rateHz, int16_t amplitude) : rateHz_(rateHz), amplitude_(amplitude) {}

  // Frame 0 lies at this clock time; earlier segments are forgotten.
  void Start(int64_t originNs);
  // Segments come in time order. One whose start has already been rendered (it came late) is
  // moved to the next frame, and every later one with it, so each sounds for its full length.
  void Add(const ToneSegment& tone);
  // The next count frames: the square wave of the segment covering each frame, or zero.
  void Render(int16_t* frames, size_t count);

  // The frame of a clock time on this stream, moved on by the tones that came late.
  int64_t FrameAt(int64_t ns) const;
  int64_t renderedFrames() const { return renderedFrames_; }
  // The frame at which the last added segment stops sounding.
  int64_t soundEndFrame() const { return soundEndFrame_; }
  int rateHz() const { return rateHz_; }

 private:
  struct Span {
    int64_t startFrame, stopFrame;
    int frequencyHz;
  };
  int rateHz_;
  int16_t amplitude_;
  int64_t originNs_ = 0;
  int64_t lateFrames_ = 0;
  int64_t renderedFrames_ = 0;
  int64_t soundEndFrame_ = 0;
  std::deque<Span> spans_;
};

}  // namespace pyx
