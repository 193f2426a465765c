/*
 * Maps clock times to frame numbers and fills frames with the square waves due there. Start resets
 * the origin and counters for a new stream. Add then queues spans that never overlap, and Render
 * drops them as it passes their ends.
 */
#include "platform/sound/tone_renderer.h"

#include <algorithm>

#include "platform/services/clock.h"

namespace pyx {

void ToneRenderer::Start(int64_t originNs) {
  originNs_ = originNs;
  lateFrames_ = 0;
  renderedFrames_ = 0;
  soundEndFrame_ = 0;
  spans_.clear();
}

int64_t ToneRenderer::FrameAt(int64_t ns) const {
  // Whole seconds and the rest apart, so that hours of frames never overflow.
  const int64_t sinceOrigin = ns - originNs_;
  return sinceOrigin / kNanosPerSecond * rateHz_ +
         sinceOrigin % kNanosPerSecond * rateHz_ / kNanosPerSecond + lateFrames_;
}

void ToneRenderer::Add(const ToneSegment& tone) {
  if (tone.stopNs <= tone.startNs) return;
  int64_t start = FrameAt(tone.startNs);
  const int64_t earliest = std::max(renderedFrames_, soundEndFrame_);
  if (start < earliest) {
    // A tone due at frame 100 when 150 are already rendered adds 50 here. The stop is worked out
    // afterwards, so it moves by the same 50 and the length is kept.
    lateFrames_ += earliest - start;
    start = earliest;
  }
  const int64_t stop = FrameAt(tone.stopNs);
  if (stop <= start) return;
  spans_.push_back(Span{start, stop, tone.frequencyHz});
  soundEndFrame_ = stop;
}

void ToneRenderer::Render(int16_t* frames, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int64_t frame = renderedFrames_ + static_cast<int64_t>(i);
    while (!spans_.empty() && spans_.front().stopFrame <= frame) spans_.pop_front();
    int16_t value = 0;
    if (!spans_.empty() && spans_.front().startFrame <= frame && spans_.front().frequencyHz > 0) {
      // At 48000 Hz a 1000 Hz tone repeats every 48 frames: 0 to 23 are high, 24 to 47 low.
      const Span& span = spans_.front();
      // Where this frame falls within its period, in 1/rate parts: high for the first half.
      const int64_t phase = (frame - span.startFrame) * span.frequencyHz % rateHz_;
      value = 2 * phase < rateHz_ ? amplitude_ : static_cast<int16_t>(-amplitude_);
    }
    frames[i] = value;
  }
  renderedFrames_ += static_cast<int64_t>(count);
}

}  // namespace pyx
