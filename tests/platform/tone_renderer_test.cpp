/*
 * Checks the renderer that turns timed tone segments into 16-bit square-wave frames. Each test
 * starts a renderer at a clock origin, adds segments with start and stop times in nanoseconds, and
 * pulls frames as a sound device would. Rendering moves the stream on, so the order of Add and
 * Render decides whether a tone is late. Most expectations are frame counts, at 48 frames to the
 * millisecond.
 */
#include "platform/sound/tone_renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "sound_cues/sound_cues.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_speaker.h"

namespace pyx {
namespace {

constexpr int kRate = 48000;
constexpr int16_t kAmplitude = 8000;

struct SoundRun {
  int64_t startFrame, frames;
};

// The stretches of sound (non-zero frames) in what was rendered.
std::vector<SoundRun> SoundRuns(const std::vector<int16_t>& frames) {
  std::vector<SoundRun> runs;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i] == 0) continue;
    // A run ends where a silent frame interrupts it. With sound in frames 5, 6 and 9, the run from
    // 5 has length 2, and 5 + 2 is not 9, so frame 9 opens a second run.
    if (runs.empty() || runs.back().startFrame + runs.back().frames != static_cast<int64_t>(i)) {
      runs.push_back(SoundRun{static_cast<int64_t>(i), 0});
    }
    ++runs.back().frames;
  }
  return runs;
}

// Takes the next count frames of the stream, so index 0 is the first frame not rendered by an
// earlier call.
std::vector<int16_t> Render(ToneRenderer& renderer, size_t count) {
  std::vector<int16_t> frames(count);
  renderer.Render(frames.data(), count);
  return frames;
}

TEST(ToneRenderer, OneSecondOfASquareWaveHasExactlyItsFrequencyInPeriods) {
  // None of these frequencies divides 48000. A 440 Hz period is 109.09 frames, so rounding each
  // period to whole frames would drift and give a wrong count over the second.
  for (int frequencyHz : {87, 262, 440, 523, 988, 7040}) {
    SCOPED_TRACE(frequencyHz);
    ToneRenderer renderer(kRate, kAmplitude);
    renderer.Start(0);
    renderer.Add(ToneSegment{frequencyHz, 0, kNanosPerSecond});
    const std::vector<int16_t> frames = Render(renderer, kRate + 100);
    int periods = 0, high = 0;
    for (int i = 0; i < kRate; ++i) {
      ASSERT_TRUE(frames[i] == kAmplitude || frames[i] == -kAmplitude) << i;
      if (frames[i] == kAmplitude) ++high;
      // A period is counted at its rising edge; frame 0 has no frame before it and counts as an
      // edge when high.
      if (frames[i] == kAmplitude && (i == 0 || frames[i - 1] == -kAmplitude)) ++periods;
    }
    EXPECT_EQ(periods, frequencyHz);
    EXPECT_NEAR(high, kRate / 2.0, frequencyHz);  // each period high for its first half
    for (int i = kRate; i < kRate + 100; ++i) EXPECT_EQ(frames[i], 0) << i;
  }
}

TEST(ToneRenderer, TheStatusTuneLastsItsTimesInFrames) {
  FakeClock clock;
  FakeSpeaker speaker;
  SoundCues(speaker, clock).PlayTune("t100 l20 o2 aca");
  ToneRenderer renderer(kRate, kAmplitude);
  renderer.Start(0);
  for (const ToneSegment& tone : speaker.tones()) renderer.Add(tone);
  // Half a second is enough: three sounds and two silences take about 355 ms.
  const std::vector<SoundRun> runs = SoundRuns(Render(renderer, kRate / 2));
  ASSERT_EQ(runs.size(), 3u);
  const double soundFrames = 42 * kSpeakerUnitNs * 1e-9 * kRate;   // 108.1 ms
  const double silenceFrames = 6 * kSpeakerUnitNs * 1e-9 * kRate;  // 15.4 ms
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(runs[i].frames, soundFrames, 1.0);
    // The tolerance stays at one frame for the third sound too, so rounding errors may not add up
    // from tone to tone.
    EXPECT_NEAR(runs[i].startFrame, i * (soundFrames + silenceFrames), 1.0);
  }
  EXPECT_EQ(renderer.soundEndFrame(), runs.back().startFrame + runs.back().frames);
}

TEST(ToneRenderer, ALateToneIsMovedLaterWholeAndTakesTheNextOnesWithIt) {
  ToneRenderer renderer(kRate, kAmplitude);
  renderer.Start(0);
  Render(renderer, 480);  // 10 ms of silence already gone to the device
  const int64_t ms = kNanosPerMilli;
  // It was due at frame 240, but 480 frames are gone, so it moves 240 frames later and keeps its
  // full 20 ms, 960 frames.
  renderer.Add(ToneSegment{440, 5 * ms, 25 * ms});   // should have started 5 ms ago
  renderer.Add(ToneSegment{262, 35 * ms, 45 * ms});  // 10 ms after it
  // 25 ms is frame 1200 by the clock, plus the shift of 240.
  EXPECT_EQ(renderer.FrameAt(25 * ms), 1440);         // the stream's clock has moved on 5 ms
  const std::vector<SoundRun> runs = SoundRuns(Render(renderer, 4800));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].startFrame, 0);  // the first frame not yet rendered
  EXPECT_EQ(runs[0].frames, 960);
  EXPECT_EQ(runs[1].startFrame, 960 + 480);
  EXPECT_EQ(runs[1].frames, 480);
}

TEST(ToneRenderer, FramesFollowTheClockFromTheOrigin) {
  ToneRenderer renderer(kRate, kAmplitude);
  // A large origin that is no whole number of milliseconds shows that times are taken relative to
  // it. The last check below reaches 4.8 billion frames, more than 32 bits hold.
  const int64_t origin = 7 * 3600 * kNanosPerSecond + 123;
  renderer.Start(origin);
  EXPECT_EQ(renderer.FrameAt(origin), 0);
  EXPECT_EQ(renderer.FrameAt(origin + kNanosPerMilli), 48);
  // Hours of frames without overflow.
  EXPECT_EQ(renderer.FrameAt(origin + 100'000 * kNanosPerSecond), int64_t{100'000} * kRate);
}

}  // namespace
}  // namespace pyx
