#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_clock.h"
#include "fakes/fake_tty_calls.h"
#include "platform/pc/code_page.h"
#include "platform/pc/pc_colours.h"
#include "platform/services/keys.h"
#include "platform/serial/serial_lines.h"
#include "shell/failure_notes.h"
#include "shell/main_screen.h"
#include "shell/program.h"
#include "support/screen_check.h"
#include "support/test_context.h"
#include "support/test_platform.h"

namespace pyx {
namespace {

// Keeps every screen handed to the display.
struct RecordingDisplay : Display {
  std::vector<ScreenBuffer> frames;
  void Show(const ScreenBuffer& screen, const CursorState&) override { frames.push_back(screen); }
};

// The sound cues, with a hook that runs as a chosen tune starts.
struct HookedSound : Sound {
  explicit HookedSound(Sound& s) : inner(s) {}
  void PlayTune(std::string_view tune) override {
    if (onTune && tune == hookedTune) onTune();
    inner.PlayTune(tune);
  }
  void Tone(int frequencyHz, int ticks) override { inner.Tone(frequencyHz, ticks); }
  Sound& inner;
  std::string hookedTune;
  std::function<void()> onTune;
};

// A whole run of PYX on fakes: COM1 at 3F8 only, keys one second apart; the port writes go to
// the fake ports unless other ports are given.
struct FailingRun {
  test::TestPlatform platform;
  RecordingDisplay display;
  Console console{display};
  HookedSound sound{platform.sound};
  test::TestContext context;
  FailureNotes notes;
  int64_t nextDueNs = kNanosPerSecond;

  explicit FailingRun(IoPorts* ports = nullptr)
      : context{platform, {.console = &console, .ports = ports, .sound = &sound}} {
    platform.memory.SetBiosPorts({0x3F8, 0, 0, 0});
  }

  // "⏎" is Enter; every other byte is typed as it is.
  void Type(const std::string& script) {
    for (size_t i = 0; i < script.size();) {
      if (script.compare(i, 3, "⏎") == 0) {
        Press(PcKey::Char(key::Enter));
        i += 3;
      } else {
        Press(PcKey::Char(static_cast<uint8_t>(script[i++])));
      }
    }
  }
  void Press(PcKey key) {
    platform.keys.Add(key, nextDueNs);
    nextDueNs += kNanosPerSecond;
  }
  // The key that answers the status prompt, well after a running step has stopped polling.
  void AnswerPrompt(PcKey key) {
    nextDueNs += 100 * kNanosPerSecond;
    Press(key);
  }

  // Runs until the key script is used up on the fresh main screen.
  void Run() {
    try {
      RunPyx(context, notes);
      ADD_FAILURE() << "the program ended";
    } catch (const ScriptExhausted&) {
    }
  }
};

std::string Padded(const std::string& message) {
  return message + std::string(80 - PcText(message).size(), ' ');
}

// The status row showed the text in white on red, and after it the screen became the main
// screen as a start-up draws it, which is where the run now waits.
void ExpectReportedThenRestarted(const FailingRun& run, const std::string& message) {
  const std::vector<ScreenBuffer>& frames = run.display.frames;
  size_t reported = frames.size();
  for (size_t i = 0; i < frames.size(); ++i)
    if (test::CellsAre(frames[i], 25, 1, Padded(message), colour::White, colour::Red)) {
      reported = i;
      break;
    }
  ASSERT_LT(reported, frames.size()) << "\"" << message << "\" never shown on the status row";

  NullDisplay none;
  Console fresh(none);
  DrawMainScreen(fresh);
  ASSERT_GT(frames.size(), reported + 1) << "nothing shown after the report";
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_TRUE(frames.back().at(row, column) == fresh.screen().at(row, column))
          << "the last screen is not the fresh main screen at (" << row << "," << column
          << ")\n" << test::ScreenText(frames.back());
  EXPECT_EQ(run.platform.keys.remaining(), 0u);
}

TEST(FailurePaths, AScreenRangeErrorInTheWorkout) {
  FailingRun run;
  // The first tick finds a screen routine writing below row 25.
  run.sound.hookedTune = "o2 t180 l20 b";
  run.sound.onTune = [&] { run.console.Locate(26, 1); };
  run.Press(PcKey::Extended(key::AltW));
  run.Type("1⏎");
  run.AnswerPrompt(PcKey::Char('x'));
  run.Run();
  ExpectReportedThenRestarted(run, " 5 number error,");
  // The wave went no further than its first half period.
  EXPECT_EQ(run.platform.ports.writes().size(), 1u);
}

TEST(FailurePaths, ALineThatFailsInTheWorkout) {
  for (int16_t code : {25, 24, 68, 75}) {
    SCOPED_TRACE("code " + std::to_string(code));
    FailingRun run;
    run.platform.ports.FailWith(code);
    run.Press(PcKey::Extended(key::AltW));
    run.Type("1⏎");
    run.AnswerPrompt(PcKey::Char(key::Esc));
    run.Run();
    ExpectReportedThenRestarted(run, code == 75 ? " 75 number error," : "Device Unable !");
    EXPECT_TRUE(run.platform.ports.writes().empty());
  }
}

TEST(FailurePaths, AParameterFileThatCannotBeWritten) {
  const std::pair<int16_t, const char*> cases[] = {
      {61, "Disk Full"},          {70, "Write Protect"},      {53, "File not found"},
      {76, " 76 number error,"}, {67, " 67 number error,"}, {57, " 57 number error,"}};
  for (auto [code, message] : cases) {
    SCOPED_TRACE("code " + std::to_string(code));
    FailingRun run;
    run.platform.files.FailWritesWith(code);
    run.Press(PcKey::Extended(key::AltD));
    run.Type("⏎100⏎200⏎1⏎Y⏎");
    run.AnswerPrompt(PcKey::Char(' '));
    run.Run();
    ExpectReportedThenRestarted(run, message);
    EXPECT_TRUE(run.platform.programs.checked().empty());
  }
}

TEST(FailurePaths, AParameterFileThatCannotBeReadBack) {
  FailingRun run;
  run.platform.files.FailReadsWith(57);
  run.Press(PcKey::Extended(key::AltD));
  run.Type("⏎100⏎200⏎1⏎Y⏎");
  run.AnswerPrompt(PcKey::Extended(key::F1));
  run.Run();
  ExpectReportedThenRestarted(run, " 57 number error,");
}

TEST(FailurePaths, AGeneratorThatCannotBeStartedAtTheHandOver) {
  const std::pair<int16_t, const char*> cases[] = {
      {53, "File not found"}, {75, " 75 number error,"}, {67, " 67 number error,"}};
  for (auto [code, message] : cases) {
    SCOPED_TRACE("code " + std::to_string(code));
    FailingRun run;
    run.platform.programs.FailCheckWith(code);
    run.Press(PcKey::Extended(key::AltD));
    run.Type("⏎100⏎200⏎1⏎Y⏎");
    run.Type("k");  // the form's "Press any key when ready...."
    run.Type("g");  // the generator screen's "Press any key or Esc"
    run.AnswerPrompt(PcKey::Char('x'));
    run.Run();
    ExpectReportedThenRestarted(run, message);
    EXPECT_EQ(run.platform.programs.checked().size(), 1u) << "the check is not retried";
    EXPECT_TRUE(run.platform.programs.started().empty());
  }
}

// An extended key at the generator screen answers it with its NUL; its scan code is owed to the
// next read of one character, which is the failure's prompt. That prompt is answered at once,
// before its message is shown: the user sees the red row and hears the tune, then the restart.
TEST(FailurePaths, AnExtendedKeyAtTheHandOverAlsoAnswersTheFailuresPrompt) {
  for (uint8_t scanCode : {key::F1, key::F4, key::Down}) {
    SCOPED_TRACE("scan code " + std::to_string(scanCode));
    FailingRun run;
    run.platform.programs.FailCheckWith(53);
    run.Press(PcKey::Extended(key::AltD));
    run.Type("⏎100⏎200⏎1⏎Y⏎");
    run.Type("k");  // the form's "Press any key when ready...."
    run.Press(PcKey::Extended(scanCode));
    run.Run();
    ExpectReportedThenRestarted(run, "");
    for (const ScreenBuffer& frame : run.display.frames)
      EXPECT_FALSE(test::CellsAre(frame, 25, 1, Padded("File not found"), colour::White,
                                  colour::Red));
  }
}

TEST(FailurePaths, RunningOutOfMemoryInAStep) {
  FailingRun run;
  run.sound.hookedTune = "o2 t180 l20 b";
  run.sound.onTune = [] { throw std::bad_alloc(); };
  run.Press(PcKey::Extended(key::AltW));
  run.Type("1⏎");
  run.AnswerPrompt(PcKey::Char('x'));
  run.Run();
  ExpectReportedThenRestarted(run, "Out of memory !");
}

// A device the user may not open: "Write Protect" on the status row, as on a PC, and the
// detail with the group to join kept for the shell, once however often it failed.
TEST(FailurePaths, ADeviceTheUserMayNotOpenIsWriteProtectAndNotedOnceWithItsGroup) {
  FakeTtyCalls tty;
  tty.AddDevice("/dev/pyx-fake-uart").group = NodeGroup{20, "dialout", true};
  tty.FailWith(FakeTtyCalls::Kind::Open, EACCES);
  ComBindings bindings;
  bindings.slots[0] = ComSlot{ComSlot::Kind::Device, "/dev/pyx-fake-uart", 0x3F8};
  FakeClock lineClock;
  SerialLines lines(bindings, lineClock, std::nullopt,
                    SerialLineOptions{Environment::InMemory(), &tty});
  FailingRun run(&lines);
  for (int attempt = 0; attempt < 2; ++attempt) {
    run.Press(PcKey::Extended(key::AltW));
    run.Type("1⏎");
    run.AnswerPrompt(PcKey::Char('x'));
  }
  run.Run();
  ExpectReportedThenRestarted(run, "Write Protect");
  EXPECT_EQ(tty.CountOf(FakeTtyCalls::Kind::Open), 2u) << "each Workout tries the line afresh";
  EXPECT_EQ(run.notes.notes(),
            std::vector<std::string>{
                "COM1: cannot open /dev/pyx-fake-uart: Permission denied; /dev/pyx-fake-uart "
                "belongs to the group dialout: sudo adduser $USER dialout, then log in again"});
}

// Every failure reported is noted, in order, each distinct one once, a failure without words
// not at all; each note becomes a line of the program's.
TEST(FailureNotes, EachDistinctDetailOnceInOrderAfterItsSubject) {
  FailureNotes notes;
  notes.Add(ErrorCode(70, "cannot open /dev/pyx-fake-uart: Permission denied", "COM2"));
  notes.Add(ErrorCode(61, "file: No space left on device"));
  notes.Add(ErrorCode(70, "cannot open /dev/pyx-fake-uart: Permission denied", "COM2"));
  notes.Add(ErrorCode(7));
  notes.Add(ErrorCode(70, "cannot open /dev/pyx-fake-uart: Permission denied", "COM3"));
  EXPECT_EQ(notes.Lines("pyx"),
            "pyx: COM2: cannot open /dev/pyx-fake-uart: Permission denied\n"
            "pyx: file: No space left on device\n"
            "pyx: COM3: cannot open /dev/pyx-fake-uart: Permission denied\n");
  EXPECT_EQ(FailureNotes().Lines("pyx"), "");
}

// A fault in the program itself is no failure to report: it leaves the top-level loop, and
// the program's main gives the terminal back and says what happened.
TEST(FailurePaths, AnExceptionThatIsNoFailureLeavesTheProgram) {
  FailingRun run;
  run.sound.hookedTune = "o3 l64 t50 c";  // the menu's click
  run.sound.onTune = [] { throw std::logic_error("a fault of the program"); };
  run.Press(PcKey::Extended(key::AltW));
  run.AnswerPrompt(PcKey::Char('x'));
  EXPECT_THROW(RunPyx(run.context), std::logic_error);
  for (const ScreenBuffer& frame : run.display.frames)
    EXPECT_EQ(frame.at(25, 1).attribute, MakeAttribute(colour::Blue, colour::LightGrey))
        << "no status prompt";
  EXPECT_EQ(run.platform.keys.remaining(), 1u);
}

}  // namespace
}  // namespace pyx
