#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/pc/code_page.h"
#include "platform/pc/pc_colours.h"
#include "platform/services/keys.h"
#include "toolkit/run_control.h"
#include "shell/main_screen.h"
#include "shell/report_error.h"
#include "support/screen_check.h"
#include "support/test_context.h"
#include "support/test_platform.h"
#include "toolkit/status_prompt.h"

namespace pyx {
namespace {

using test::CellsAre;
using test::IsDesktop;

// Keeps every screen handed to the display, with the virtual time it was shown at.
struct RecordingDisplay : Display {
  struct Frame {
    int64_t timeNs;
    ScreenBuffer screen;
    CursorState cursor;
  };
  explicit RecordingDisplay(Clock& c) : clock(c) {}
  void Show(const ScreenBuffer& screen, const CursorState& cursor) override {
    frames.push_back({clock.NowNs(), screen, cursor});
  }
  Clock& clock;
  std::vector<Frame> frames;
};

// Passes tunes on to the real sound cues and keeps what the user saw when each one began.
struct WatchedSound : Sound {
  struct TuneStart {
    std::string tune;
    int64_t timeNs;
    size_t framesShown;
    ScreenBuffer buffer;  // what the console held, shown or not
  };
  WatchedSound(Sound& s, Console& c, RecordingDisplay& d, Clock& k)
      : inner(s), console(c), display(d), clock(k) {}
  void PlayTune(std::string_view tune) override {
    starts.push_back({std::string(tune), clock.NowNs(), display.frames.size(), console.screen()});
    inner.PlayTune(tune);
  }
  void Tone(int frequencyHz, int ticks) override { inner.Tone(frequencyHz, ticks); }
  Sound& inner;
  Console& console;
  RecordingDisplay& display;
  Clock& clock;
  std::vector<TuneStart> starts;
};

// The main screen with the cursor somewhere in it, then the prompt.
struct PromptRun {
  test::TestPlatform platform;
  RecordingDisplay display{platform.clock};
  Console console{display};
  WatchedSound sound{platform.sound, console, display, platform.clock};
  test::TestContext context{platform, {.console = &console, .sound = &sound}};
  ScreenBuffer before;

  PromptRun() {
    DrawMainScreen(console);
    console.Colour(colour::LightGreen, colour::Black);
    console.Locate(12, 34, 1, 0, 13);
    platform.clock.Advance(3 * kNanosPerSecond);
    before = console.screen();
  }

  // Reports the failure; true when it ended in a restart.
  bool Report(int16_t code) {
    try {
      ReportError(context, code);
    } catch (const RestartRequest&) {
      return true;
    }
    return false;
  }

  // The screen the user looks at while the prompt waits for its key.
  const ScreenBuffer& shownDuringWait() const { return display.frames.back().screen; }
};

std::string Padded(const std::string& message) {
  return message + std::string(80 - PcText(message).size(), ' ');
}

// Rows 1 to 24 are what they were before the prompt.
::testing::AssertionResult RowsAboveUntouched(const ScreenBuffer& now, const ScreenBuffer& before) {
  for (int row = 1; row <= 24; ++row)
    for (int column = 1; column <= 80; ++column)
      if (!(now.at(row, column) == before.at(row, column)))
        return ::testing::AssertionFailure() << "(" << row << "," << column << ") changed";
  return ::testing::AssertionSuccess();
}

struct MessageCase {
  int16_t code;
  const char* message;
};

// Both tables of codes, and codes of neither.
const MessageCase kMessages[] = {
    // Codes with a message of their own, in the order they are tested.
    {7, "Out of memory !"},
    {24, "Device Unable !"},
    {25, "Device Unable !"},
    {68, "Device Unable !"},
    {27, "Paper !"},
    {53, "File not found"},
    {61, "Disk Full"},
    {70, "Write Protect"},
    {71, "Device not Ready"},
    {72, "Disk Failure"},
    {58, "File Exist"},
    // The other codes of the numbering get their number.
    {5, " 5 number error,"},
    {6, " 6 number error,"},
    {9, " 9 number error,"},
    {11, " 11 number error,"},
    {14, " 14 number error,"},
    {52, " 52 number error,"},
    {54, " 54 number error,"},
    {55, " 55 number error,"},
    {57, " 57 number error,"},
    {62, " 62 number error,"},
    {64, " 64 number error,"},
    {67, " 67 number error,"},
    {75, " 75 number error,"},
    {76, " 76 number error,"},
    // Codes of no table.
    {0, " 0 number error,"},
    {1, " 1 number error,"},
    {69, " 69 number error,"},
    {100, " 100 number error,"},
    {32767, " 32767 number error,"},
    {-1, "-1 number error,"},  // the sign takes the blank's place
    {-32768, "-32768 number error,"},
};

TEST(ReportError, EachCodeShowsItsMessageOnTheStatusRowThenRestarts) {
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    EXPECT_EQ(ErrorMessage(c.code), c.message);
    PromptRun run;
    run.platform.keys.AddChar('x');
    ASSERT_TRUE(run.Report(c.code));
    const ScreenBuffer& waiting = run.shownDuringWait();
    EXPECT_TRUE(CellsAre(waiting, 25, 1, Padded(c.message), colour::White, colour::Red));
    EXPECT_TRUE(RowsAboveUntouched(waiting, run.before));
    EXPECT_TRUE(IsDesktop(run.console.screen(), 25, 1, 25, 80));
    EXPECT_TRUE(RowsAboveUntouched(run.console.screen(), run.before));
  }
}

TEST(ReportError, TheTuneSoundsOnTheBlankRedRowBeforeTheMessage) {
  PromptRun run;
  run.platform.keys.AddChar('x');
  const int64_t start = run.platform.clock.NowNs();
  ASSERT_TRUE(run.Report(53));

  ASSERT_EQ(run.sound.starts.size(), 1u);
  const WatchedSound::TuneStart& tune = run.sound.starts[0];
  EXPECT_EQ(tune.tune, "t100 l20 o2 aca");
  EXPECT_EQ(tune.timeNs, start);
  // At the first note the row is blank red, in the console and on the screen the user sees.
  EXPECT_TRUE(CellsAre(tune.buffer, 25, 1, std::string(80, ' '), colour::White, colour::Red));
  ASSERT_GE(tune.framesShown, 1u);
  const RecordingDisplay::Frame& seen = run.display.frames[tune.framesShown - 1];
  EXPECT_TRUE(CellsAre(seen.screen, 25, 1, std::string(80, ' '), colour::White, colour::Red));

  // The three notes, A C A, have all sounded when the message first shows.
  const std::vector<ToneSegment>& tones = run.platform.speaker.tones();
  ASSERT_EQ(tones.size(), 3u);
  EXPECT_EQ(tones[0].frequencyHz, 440);
  EXPECT_EQ(tones[1].frequencyHz, 262);
  EXPECT_EQ(tones[2].frequencyHz, 440);
  EXPECT_EQ(tones[0].startNs, start);
  const std::string message = PcText("File not found");
  bool messageShown = false;
  for (const RecordingDisplay::Frame& frame : run.display.frames) {
    if (frame.screen.at(25, 1).character != static_cast<uint8_t>(message[0])) continue;
    messageShown = true;
    // The tune holds the caller until its last note has stopped: 355.3 ms.
    EXPECT_EQ(frame.timeNs, tones[2].stopNs);
    EXPECT_EQ(std::round((frame.timeNs - start) / 100000.0) / 10.0, 355.3);
    break;
  }
  EXPECT_TRUE(messageShown);
}

TEST(ReportError, EveryKeyRestarts) {
  const std::vector<PcKey> keys = {
      PcKey::Char('x'),         PcKey::Char(key::Esc),      PcKey::Char(key::Enter),
      PcKey::Char(' '),         PcKey::Char('\x01'),        PcKey::Char(0xFF),
      PcKey::Extended(key::F1), PcKey::Extended(key::Up),   PcKey::Extended(key::AltE),
      PcKey::Extended(key::AltD)};
  for (const PcKey& key : keys) {
    SCOPED_TRACE("key " + std::to_string(key.character) + "/" + std::to_string(key.scanCode));
    PromptRun run;
    run.platform.keys.Add(key);
    run.platform.keys.AddChar('q');  // the next key, for the fresh main screen
    EXPECT_TRUE(run.Report(25));
    EXPECT_TRUE(IsDesktop(run.console.screen(), 25, 1, 25, 80));
    // The whole key was the answer: no scan code is owed, and the next read gets the key after.
    EXPECT_EQ(run.context.keyCharacters.WaitForOneKey(), 'q');
  }
}

TEST(ReportError, TheCursorIsBackWhereItWasAndTheColoursStayBlueOnGrey) {
  PromptRun run;
  run.platform.keys.AddChar(key::Esc);
  ASSERT_TRUE(run.Report(70));
  EXPECT_EQ(run.display.frames.back().cursor.row, 25) << "during the wait";
  EXPECT_EQ(run.console.CursorRow(), 12);
  EXPECT_EQ(run.console.CursorColumn(), 34);
  EXPECT_EQ(run.console.cursor(), (CursorState{12, 34, true, 0, 13}));
  EXPECT_EQ(run.console.foreground(), colour::Blue);
  EXPECT_EQ(run.console.background(), colour::LightGrey);
}

TEST(StatusPrompt, HandsBackTheKeyAsWaitForOneKeyGivesIt) {
  struct Case {
    PcKey key;
    std::string text;
  };
  const Case cases[] = {{PcKey::Char('y'), "y"},
                        {PcKey::Char(key::Esc), "\x1b"},
                        {PcKey::Extended(key::F1), std::string(1, '\0')}};
  for (const Case& c : cases) {
    PromptRun run;
    run.platform.keys.Add(c.key);
    std::string text = "Disk Full";
    StatusPrompt(run.context, text);
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(CellsAre(run.shownDuringWait(), 25, 1, Padded("Disk Full"), colour::White,
                         colour::Red));
    EXPECT_TRUE(IsDesktop(run.console.screen(), 25, 1, 25, 80));
  }
}

// A cursor waiting past the end of row 24 reads as column 1 of row 24 (a line end would scroll)
// and comes back there; the prompt itself never scrolls the screen.
TEST(StatusPrompt, NeverScrollsAndRestoresACursorPastTheRowEnd) {
  PromptRun run;
  run.console.Locate(24, 75);
  run.console.Print("abcdef");
  run.before = run.console.screen();
  run.platform.keys.AddChar('k');
  std::string text = "Paper !";
  StatusPrompt(run.context, text);
  EXPECT_TRUE(RowsAboveUntouched(run.console.screen(), run.before));
  EXPECT_EQ(run.console.CursorRow(), 24);
  EXPECT_EQ(run.console.CursorColumn(), 1);
}

}  // namespace
}  // namespace pyx
