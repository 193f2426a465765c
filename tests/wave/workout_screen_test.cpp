/*
 * Drives the Workout's prompt, notices and exits with scripted keys on the fake platform, then
 * checks the screen, port writes and tones left behind. The fixture opens the pull-down and copies
 * that screen before the Workout runs, so a test can tell what the run changed. RunWorkout turns
 * the way the Workout leaves into a value. A script that runs out of keys is a normal ending here:
 * it freezes the program at the wait under test so that its screen can be inspected.
 */
#include <gtest/gtest.h>

#include <string>

#include "sound_cues/music_string.h"
#include "platform/services/keys.h"
#include "support/screen_check.h"
#include "workout_run.h"

namespace pyx {
namespace {

using test::CellsAre;
using test::Ending;

// Repeats a whole string rather than a char, because the box-drawing characters take several bytes
// in UTF-8. A count of zero gives an empty string.
std::string Times(int count, const std::string& text) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// A rectangle of screen cells, counted from 1 with all four edges included: {1, 70, 1, 80} is one
// row of 11 cells.
struct Area {
  int top, left, bottom, right;
  bool Holds(int row, int column) const {
    return row >= top && row <= bottom && column >= left && column <= right;
  }
};
// The frame takes rows 5 to 16 and columns 35 to 63; the shadow adds row 17 and column 64.
constexpr Area kWindowArea = {5, 35, 17, 64};  // window, shadow and erase area
constexpr Area kIndicatorArea = {1, 70, 1, 80};

// Every cell outside the areas is as it was before.
::testing::AssertionResult UnchangedOutside(const ScreenBuffer& before, const ScreenBuffer& after,
                                            std::initializer_list<Area> areas) {
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      bool inside = false;
      for (const Area& area : areas) inside = inside || area.Holds(row, column);
      // Stops at the first differing cell, so a failure names the topmost, leftmost one.
      if (!inside && !(before.at(row, column) == after.at(row, column)))
        return ::testing::AssertionFailure() << "cell (" << row << "," << column << ") changed";
    }
  return ::testing::AssertionSuccess();
}

// The Workout screen as built, cell by cell; the mode indicator on the given (shown) background.
void ExpectWorkoutScreen(const ScreenBuffer& s, int indicatorBackground) {
  EXPECT_TRUE(CellsAre(s, 1, 70, "   Workout ", 15, indicatorBackground));
  // Two corners and 27 bars make 29 cells, columns 35 to 63.
  EXPECT_TRUE(CellsAre(s, 5, 35, "╔" + Times(27, "═") + "╗", 1, 7));
  for (int row = 6; row <= 15; ++row) {
    EXPECT_TRUE(CellsAre(s, row, 35, "║", 1, 7));
    EXPECT_TRUE(CellsAre(s, row, 63, "║", 1, 7));
    EXPECT_TRUE(CellsAre(s, row, 64, "░", 7, 0));
  }
  EXPECT_TRUE(CellsAre(s, 16, 35, "╚" + Times(27, "═") + "╝", 1, 7));
  EXPECT_TRUE(CellsAre(s, 16, 64, "░", 7, 0));
  // The bottom shadow starts two columns in from the frame: 28 cells from column 37 end at 64,
  // under the side shadow.
  EXPECT_TRUE(CellsAre(s, 17, 37, Times(28, "░"), 7, 0));

  struct Inside {
    int row, column;
    const char* text;
    int foreground;
  };
  // The texts fill the 27 columns 36 to 62 of rows 6 to 15. Row 15 changes colour on the way, so
  // it is split: 4 cells from 36, 7 from 40, 13 from 47 and 3 from 60. A changed text must keep
  // its row's total at 27.
  const Inside inside[] = {
      {6, 36, "     ┌─┐ ┌─┐        +12 Vcc", 0},
      {7, 36, "     │ │ │ │               ", 0},
      {8, 36, "   ──┼─┼─┼─┼──────── 0     ", 0},
      {9, 36, "     │ │ │ │               ", 0},
      {10, 36, "     ┘ └─┘ └─       -12 Vcc", 0},
      {11, 36, "                           ", 1},  // the window's own blanks, frame colour
      {12, 36, "(PgDwn: Slower,PgUp:Faster)", 0},
      {13, 36, "                           ", 1},
      {14, 36, "                           ", 1},
      {15, 36, "    ", 1},
      {15, 40, "<Enter>", 4},
      {15, 47, " When ready.!", 1},
      {15, 60, "   ", 1},
  };
  for (const Inside& cell : inside) EXPECT_TRUE(CellsAre(s, cell.row, cell.column, cell.text, cell.foreground, 7));
}

struct WorkoutScreen : ::testing::Test {
  test::TestPlatform platform;
  PortTable table;
  ScreenBuffer before;

  WorkoutScreen() {
    // Ports 1 and 3 are present; the tests use 2 and 4 as absent ones.
    table.set(1, 0x3FC);
    table.set(3, 0x3EC);
    test::OpenWorkoutPullDown(platform);
    // Taken after the pull-down is opened, so the pull-down counts as part of what must stay
    // unchanged.
    before = platform.console.screen();
  }
  const ScreenBuffer& screen() const { return platform.console.screen(); }
  std::vector<int> Frequencies() const {
    std::vector<int> found;
    for (const ToneSegment& tone : platform.speaker.tones()) found.push_back(tone.frequencyHz);
    return found;
  }
};

// Entered from the pull-down: drawn over it, which stays; the indicator on the highlight's green.
TEST_F(WorkoutScreen, EntryScreenCellByCell) {
  // No key is scripted, so the run stops at its first wait for one.
  EXPECT_EQ(test::RunWorkout(platform, table, 1).ending, Ending::ScriptUsedUp);  // at the prompt
  ExpectWorkoutScreen(screen(), 2);
  EXPECT_TRUE(UnchangedOutside(before, screen(), {kWindowArea, kIndicatorArea}));
  EXPECT_TRUE(platform.ports.writes().empty());
  EXPECT_TRUE(platform.speaker.tones().empty());
}

// Any key but Enter, Esc and extended keys too: the window is erased to the desktop, the
// foreground set to black, and the menu loop entered with Alt+W pending.
TEST_F(WorkoutScreen, AnyKeyButEnterAtThePromptGoesBackToTheWorkoutPullDown) {
  const PcKey keys[] = {PcKey::Char(key::Esc), PcKey::Char('a'), PcKey::Char(' '),
                        PcKey::Char('1'),      PcKey::Extended(key::F1),
                        PcKey::Extended(key::PgUp), PcKey::Extended(key::AltW),
                        PcKey::Char(key::Backspace)};
  for (const PcKey& key : keys) {
    SCOPED_TRACE(::testing::PrintToString(key.text()));
    // A new platform for each key, so that no screen, tone or leftover key carries over from the
    // one before.
    test::TestPlatform fresh;
    test::OpenWorkoutPullDown(fresh);
    const ScreenBuffer start = fresh.console.screen();
    fresh.keys.Add(key);
    const test::Leaving leaving = test::RunWorkout(fresh, table, 1);
    EXPECT_EQ(leaving.ending, Ending::Menu);
    EXPECT_EQ(leaving.pendingKey, PcKey::Extended(key::AltW));
    EXPECT_TRUE(test::IsDesktop(fresh.console.screen(), 5, 35, 17, 64));
    EXPECT_TRUE(UnchangedOutside(start, fresh.console.screen(), {kWindowArea, kIndicatorArea}));
    EXPECT_EQ(fresh.console.foreground(), colour::Black);
    EXPECT_EQ(fresh.console.background(), colour::LightGrey);
    EXPECT_TRUE(fresh.ports.writes().empty());
    EXPECT_TRUE(fresh.speaker.tones().empty());
    // The pending Alt+W travels in the request, not in the key queue, so the queue must be empty
    // even when the key pressed was Alt+W itself.
    EXPECT_FALSE(fresh.keyboard.PollKey());  // the whole key was taken
  }
}

TEST_F(WorkoutScreen, EnterOnAPresentPortShowsTheRunningNoticeOverThePrompt) {
  platform.keys.AddChar(key::Enter);
  platform.keys.AddChar(key::Esc);
  EXPECT_EQ(test::RunWorkout(platform, table, 3).ending, Ending::Restart);
  const ScreenBuffer& s = screen();
  EXPECT_TRUE(CellsAre(s, 13, 39, "┌───────────────────┐", 15, 4));
  EXPECT_TRUE(CellsAre(s, 14, 39, "│ Check  the port...│", 15, 4));
  EXPECT_TRUE(CellsAre(s, 15, 39, "└───────────────────┘", 15, 4));
  // The rest of the window is as the prompt left it.
  for (int row = 13; row <= 15; ++row) {
    // The notice is 21 cells wide, columns 39 to 59, which leaves three cells of the window's
    // inside on either side.
    EXPECT_TRUE(CellsAre(s, row, 36, "   ", 1, 7));
    EXPECT_TRUE(CellsAre(s, row, 60, "   ", 1, 7));
  }
  EXPECT_TRUE(CellsAre(s, 12, 36, "(PgDwn: Slower,PgUp:Faster)", 0, 7));
  EXPECT_TRUE(CellsAre(s, 1, 70, "   Workout ", 15, 2));
  // The Esc ends the run within the first half period, so only the opening 1 is written, to the
  // register the table gives for port 3.
  EXPECT_EQ(platform.ports.writes(), (std::vector<PortWrite>{{0, 0x3EC, 1}}));
}

TEST_F(WorkoutScreen, EnterOnAnAbsentPortShowsThePortOffNoticeAndItsTune) {
  platform.keys.AddChar(key::Enter, 2 * kNanosPerSecond);
  EXPECT_EQ(test::RunWorkout(platform, table, 2).ending, Ending::ScriptUsedUp);  // at its key
  const ScreenBuffer& s = screen();
  EXPECT_TRUE(CellsAre(s, 13, 39, "┌───────────────────┐", 15, 4));
  EXPECT_TRUE(CellsAre(s, 14, 39, "│ Port is off....   │", 15, 4));
  EXPECT_TRUE(CellsAre(s, 15, 39, "└───────────────────┘", 15, 4));
  EXPECT_TRUE(CellsAre(s, 15, 36, "   ", 1, 7));
  EXPECT_TRUE(CellsAre(s, 15, 60, "   ", 1, 7));
  // "o0 l6 t80 f": F at 87 Hz for 175 units (450.6 ms), and the wait for the key after it.
  const int64_t enter = 2 * kNanosPerSecond;
  // The tone starts at the Enter itself, with no delay for drawing the notice.
  EXPECT_EQ(platform.speaker.tones(),
            (std::vector<ToneSegment>{{87, enter, enter + 175 * kSpeakerUnitNs}}));
  EXPECT_EQ(platform.clock.NowNs(), enter + 175 * kSpeakerUnitNs);
  EXPECT_TRUE(platform.ports.writes().empty());
}

TEST_F(WorkoutScreen, AfterThePortOffNoticeTheScreenIsBuiltAgainWithTheIndicatorOnRed) {
  platform.keys.AddChar(key::Enter);
  platform.keys.AddChar('x');
  EXPECT_EQ(test::RunWorkout(platform, table, 4).ending, Ending::ScriptUsedUp);  // at the prompt
  // The notice's red, 4, is still the current background when the screen is rebuilt, so the
  // indicator takes it in place of the green.
  ExpectWorkoutScreen(screen(), 4);
  EXPECT_TRUE(UnchangedOutside(before, screen(), {kWindowArea, kIndicatorArea}));
}

// Every Enter gives the notice again; the key after it is discarded whole, an extended one too.
TEST_F(WorkoutScreen, WithThePortAbsentEveryEnterGivesTheNoticeAgain) {
  // The Esc here answers the notice and so does not leave the Workout. If half of an extended key
  // stayed behind, it would answer the next prompt and cut the run short of three notices.
  for (const PcKey& afterNotice :
       {PcKey::Extended(key::F1), PcKey::Extended(key::PgDn), PcKey::Char(key::Esc)}) {
    platform.keys.AddChar(key::Enter);
    platform.keys.Add(afterNotice);
  }
  // This Esc meets the fourth prompt, and there it does leave.
  platform.keys.AddChar(key::Esc);
  const test::Leaving leaving = test::RunWorkout(platform, table, 2);
  EXPECT_EQ(leaving.ending, Ending::Menu);
  EXPECT_EQ(leaving.pendingKey, PcKey::Extended(key::AltW));
  EXPECT_EQ(Frequencies(), (std::vector<int>{87, 87, 87}));
  EXPECT_TRUE(platform.ports.writes().empty());
  EXPECT_TRUE(test::IsDesktop(screen(), 5, 35, 17, 64));
  EXPECT_TRUE(CellsAre(screen(), 1, 70, "   Workout ", 15, 4));
}

}  // namespace
}  // namespace pyx
