// The PC speaker device, with a plain file in a fixture folder standing in for the input
// device: what the device would have been told is read back from the file.

#include "platform/sound/pc_speaker.h"

#include <gtest/gtest.h>
#include <linux/input.h>

#include <fstream>
#include <vector>

#include "sound_cues/sound_cues.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/sound/open_speaker.h"
#include "support/temp_folder.h"

namespace pyx {
namespace {

void CreateEmptyFile(const std::string& path) { std::ofstream file(path); }

class PcSpeakerTest : public testing::Test {
 protected:
  PcSpeakerTest() { CreateEmptyFile(folder_ / "platform-pcspkr-event-spkr"); }

  // The tones sent so far (0: quiet); every event must be a SND_TONE.
  std::vector<int> TonesSent() {
    std::ifstream in(folder_ / "platform-pcspkr-event-spkr", std::ios::binary);
    std::vector<int> tones;
    for (input_event event{}; in.read(reinterpret_cast<char*>(&event), sizeof event);) {
      EXPECT_EQ(event.type, EV_SND);
      EXPECT_EQ(event.code, SND_TONE);
      tones.push_back(event.value);
    }
    return tones;
  }

  // The device thread sends each tone at its time; wait for the count, with a deadline.
  void WaitForTones(size_t count) {
    const int64_t deadline = clock_.NowNs() + 10 * kNanosPerSecond;
    while (TonesSent().size() < count && clock_.NowNs() < deadline) {
      clock_.SleepFor(kNanosPerMilli);
    }
  }

  test::TempFolder folder_;
  MonotonicClock clock_;
};

TEST_F(PcSpeakerTest, PlaysATuneNoteByNoteAndEndsQuiet) {
  std::unique_ptr<PcSpeaker> speaker = PcSpeaker::Open(clock_, folder_.path());
  ASSERT_NE(speaker, nullptr);
  SoundCues sound(*speaker, clock_);
  sound.PlayTune("t100 l20 o2 aca");
  WaitForTones(7);
  speaker.reset();
  EXPECT_EQ(TonesSent(), (std::vector<int>{0, 440, 0, 262, 0, 440, 0}));
}

TEST_F(PcSpeakerTest, AToneThatFollowsStraightOnTakesOverWithoutABreak) {
  std::unique_ptr<PcSpeaker> speaker = PcSpeaker::Open(clock_, folder_.path());
  ASSERT_NE(speaker, nullptr);
  // Half a second ahead, so that the second tone is queued before the first ends even when
  // this thread loses its CPU between the two calls.
  const int64_t start = clock_.NowNs() + 500 * kNanosPerMilli;
  speaker->Play(ToneSegment{300, start, start + 20 * kNanosPerMilli});
  speaker->Play(ToneSegment{800, start + 20 * kNanosPerMilli, start + 40 * kNanosPerMilli});
  WaitForTones(4);
  speaker.reset();
  EXPECT_EQ(TonesSent(), (std::vector<int>{0, 300, 800, 0}));
}

TEST_F(PcSpeakerTest, ClosingWhileAToneSoundsSilencesTheSpeakerAtOnce) {
  std::unique_ptr<Speaker> speaker = PcSpeaker::Open(clock_, folder_.path());
  ASSERT_NE(speaker, nullptr);
  const int64_t start = clock_.NowNs();
  speaker->Play(ToneSegment{440, start, start + 3600 * kNanosPerSecond});
  WaitForTones(2);
  CloseSpeaker(*speaker);  // as before a hand-over: returns at once, not an hour later
  EXPECT_EQ(TonesSent(), (std::vector<int>{0, 440, 0}));
  speaker->Play(ToneSegment{800, clock_.NowNs(), clock_.NowNs() + kNanosPerMilli});
  speaker.reset();
  EXPECT_EQ(TonesSent(), (std::vector<int>{0, 440, 0}));
}

TEST(PcSpeaker, NoDeviceInTheFolderOpensNothing) {
  test::TempFolder folder;
  CreateEmptyFile(folder / "platform-i8042-serio-0-event-kbd");
  MonotonicClock clock;
  EXPECT_EQ(PcSpeaker::Open(clock, folder.path()), nullptr);
  EXPECT_EQ(PcSpeaker::Open(clock, folder / "missing"), nullptr);
}

}  // namespace
}  // namespace pyx
