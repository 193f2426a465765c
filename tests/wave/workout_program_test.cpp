#include <gtest/gtest.h>

#include <vector>

#include "sound_cues/music_string.h"
#include "platform/services/keys.h"
#include "support/menu_pictures.h"
#include "support/screen_check.h"
#include "support/test_platform.h"

namespace pyx {
namespace {

constexpr int64_t kDefaultHalf = 2001 * 100 * kNanosPerMicro + 22 * kSpeakerUnitNs;

// The whole program: from the menu bar into the Workout and out again.
struct WaveInProgram : ::testing::Test {
  test::TestPlatform platform;
  WaveInProgram() { platform.memory.SetBiosPorts({0x03F8, 0, 0, 0x02E8}); }
  void Pick(char port) {
    platform.keys.AddExtended(key::AltW);
    platform.keys.AddChar(port);
  }
};

// Esc at the prompt erases the window and the Workout pull-down opens again, as it was.
TEST_F(WaveInProgram, EscAtThePromptReopensTheWorkoutPullDown) {
  Pick('2');
  platform.keys.AddChar(key::Esc);
  EXPECT_FALSE(platform.RunProgram().has_value());  // waiting in the pull-down
  EXPECT_TRUE(test::BufferShows(platform.console.screen(), test::WorkoutView(1)));
  EXPECT_TRUE(platform.ports.writes().empty());
}

// With the port absent: the notice at every Enter, then back to the pull-down.
TEST_F(WaveInProgram, AbsentPortNoticeAtEveryEnterThenBackToThePullDown) {
  Pick('2');
  for (int i = 0; i < 3; ++i) {
    platform.keys.AddChar(key::Enter);
    platform.keys.AddChar('x');
  }
  platform.keys.AddChar(key::Esc);
  EXPECT_FALSE(platform.RunProgram().has_value());
  EXPECT_TRUE(test::BufferShows(platform.console.screen(), test::WorkoutView(1)));
  int notices = 0;
  for (const ToneSegment& tone : platform.speaker.tones()) notices += tone.frequencyHz == 87;
  EXPECT_EQ(notices, 3);
  EXPECT_TRUE(platform.ports.writes().empty());
}

// Esc restarts on the main screen; the next start is at WorkoutDelay 2000 with the low half
// again, whatever the last one had come to.
TEST_F(WaveInProgram, EscRestartsAndANewStartBeginsAfresh) {
  Pick('4');
  platform.keys.AddChar(key::Enter);
  for (int i = 0; i < 5; ++i) platform.keys.AddExtended(key::PgUp);
  platform.keys.AddChar(key::Esc, 3 * kNanosPerSecond);
  Pick('4');
  platform.keys.AddChar(key::Enter);
  platform.keys.AddChar(key::Esc, 10 * kNanosPerSecond);
  EXPECT_FALSE(platform.RunProgram().has_value());
  EXPECT_TRUE(test::BufferShows(platform.console.screen(), test::kDesktopView));

  const std::vector<PortWrite>& writes = platform.ports.writes();
  ASSERT_GE(writes.size(), 6u);
  for (const PortWrite& write : writes) EXPECT_EQ(write.port, 0x02EC);
  // The second start: the first write after the 3 s Esc.
  size_t second = 0;
  while (second < writes.size() && writes[second].timeNs < 3 * kNanosPerSecond) ++second;
  ASSERT_LT(second + 2, writes.size());
  EXPECT_EQ(writes[second - 1].value, second % 2 == 1 ? 1 : 3);  // as the Esc left it
  EXPECT_EQ(writes[second].value, 1);
  EXPECT_EQ(writes[second + 1].value, 3);
  EXPECT_EQ(writes[second + 1].timeNs - writes[second].timeNs, kDefaultHalf);
  EXPECT_EQ(writes[second + 2].timeNs - writes[second + 1].timeNs, kDefaultHalf);
}

// The port report from the menu: rows for the BIOS table as it is, then any key restarts.
TEST_F(WaveInProgram, PortReportFromTheMenuEndsInARestart) {
  platform.keys.AddExtended(key::AltC);
  platform.keys.AddChar(key::Enter);
  platform.keys.AddExtended(key::F1);  // ends the report; its scan code does nothing after
  EXPECT_FALSE(platform.RunProgram().has_value());
  EXPECT_TRUE(test::BufferShows(platform.console.screen(), test::kDesktopView));
}

}  // namespace
}  // namespace pyx
