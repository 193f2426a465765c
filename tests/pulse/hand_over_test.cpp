/*
 * Follows a description through the prompts to the start of the generator program, and checks what
 * the different ways out leave behind: the screen, the parameter file and the list of programs
 * checked. The GeneratorPrompt tests begin at the generator screen, the DescribeEnding tests run
 * the form from a script, and the DescribeRoad tests run the whole program from the menu. Keys are
 * queued before the run that takes them, and a fresh FormRun for each case keeps files, clock and
 * keys apart.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "form_run.h"
#include "platform/pc/pc_colours.h"
#include "platform/posix/posix_files.h"
#include "platform/services/error_code.h"
#include "support/screen_check.h"

namespace pyx::test {
namespace {

// Little-endian: the port address 0x3FC in two bytes, then t1 and t2 in four each, where E8 03 00
// 00 is 1000 and F4 01 00 00 is 500.
const std::vector<uint8_t> kExampleFile{0xFC, 0x03, 0xE8, 0x03, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x00};
// Compared as a whole list, so a second check of the program fails a test just as a missing one
// does.
const std::vector<std::string> kGenerator{"tocsa.com"};

TEST(GeneratorPrompt, AsksForAKeyInBlinkingBlackOnRed) {
  FormRun run;
  // No key is queued, so the run stops at the prompt with it still on the screen.
  EXPECT_EQ(run.ShowGenerator({1000, 500, 1}), "generator screen");
  const Console& console = run.platform.console;
  EXPECT_TRUE(CellsAre(console.screen(), 19, 30, "Press any key or Esc", colour::Black, colour::Red,
                       true));
  EXPECT_FALSE(console.cursor().visible);
  // The colours in force for later writing are grey on blue, though the prompt itself is black on
  // red.
  EXPECT_EQ(console.foreground(), colour::LightGrey);
  EXPECT_EQ(console.background(), colour::Blue);
}

TEST(GeneratorPrompt, EscRestartsAndStartsNothing) {
  FormRun run;
  run.Press(PcKey::Char(key::Esc));
  EXPECT_EQ(run.ShowGenerator({1000, 500, 1}), "restart");
  // An empty list shows that Esc is acted on before the program is looked up.
  EXPECT_TRUE(run.platform.programs.checked().empty());
}

TEST(GeneratorPrompt, AnyOtherKeyHandsOverWithThePromptRowBlank) {
  // F1 to F4 are listed on this screen as the generator's keys, but at the prompt they hand over
  // like the others.
  const PcKey keys[] = {PcKey::Char('a'), PcKey::Char(key::Enter), PcKey::Char(' '),
                        PcKey::Extended(key::F1), PcKey::Extended(key::F2),
                        PcKey::Extended(key::F3), PcKey::Extended(key::F4),
                        PcKey::Extended(key::Down)};
  for (const PcKey& key : keys) {
    SCOPED_TRACE(testing::Message() << "key " << int(key.character) << "/" << int(key.scanCode));
    FormRun run;
    run.Press(key);
    EXPECT_EQ(run.ShowGenerator({1, 2146999999, 1}), "hand-over tocsa.com");
    EXPECT_EQ(run.platform.programs.checked(), kGenerator);
    // The generator finds the screen as drawn, the prompt gone, the cursor hidden on row 21.
    const Console& console = run.platform.console;
    EXPECT_TRUE(CellsAre(console.screen(), 19, 1, std::string(80, ' '), colour::LightGrey,
                         colour::Blue));
    EXPECT_EQ(console.cursor().row, 21);
    EXPECT_EQ(console.cursor().column, 1);
    EXPECT_FALSE(console.cursor().visible);
    EXPECT_EQ(console.foreground(), colour::LightGrey);
    EXPECT_EQ(console.background(), colour::Blue);
  }
}

TEST(GeneratorPrompt, AGeneratorThatCannotBeStartedRaisesItsCode) {
  for (int16_t code : {error::kFileNotFound, error::kPathFileAccessError, error::kTooManyFiles}) {
    FormRun run;
    // The check comes before the hand-over is raised, so a failure there ends the run with an
    // ErrorCode and not a HandOverRequest.
    run.platform.programs.FailCheckWith(code);
    run.Press(PcKey::Char('a'));
    EXPECT_EQ(run.ShowGenerator({1000, 500, 1}), "error " + std::to_string(code));
    // The prompt is already gone when the check fails.
    EXPECT_TRUE(CellsAre(run.platform.console.screen(), 19, 1, std::string(80, ' '),
                         colour::LightGrey, colour::Blue));
  }
}

// What a Describe ending leaves behind: the file as written, no file, or either.
enum class FileAfter { Written, None, NotLooked };

// An empty optional or function leaves that point unchecked, and so does NotLooked for the file.
struct EndingCase {
  const char* what;
  const char* script;
  std::optional<PcKey> pressed;  // after the script
  FormEnd end;
  FileAfter file;
  std::optional<bool> generatorChecked;
  std::function<void(const FormRun&)> alsoCheck;  // what only this ending shows
};

TEST(DescribeEnding, EachEndingLeavesTheFileTheScreenAndTheGeneratorAsItShould) {
  const EndingCase cases[] = {
      {"the file written, then a key asked for", "1000⏎500⏎1⏎Y⏎", std::nullopt, "key prompt",
       FileAfter::Written, std::nullopt,
       [](const FormRun& run) {
         EXPECT_TRUE(CellsAre(run.platform.console.screen(), 21, 15,
                              "Press any key when ready....", colour::Black, colour::LightGrey));
       }},
      {"the hand-over with the file complete and closed", "1000⏎500⏎1⏎Y⏎kk", std::nullopt,
       "hand-over tocsa.com", FileAfter::Written, true,
       [](const FormRun& run) {
         // Nothing but "file" is left in the folder: the temporary file was renamed into place.
         std::vector<std::string> names;
         for (const auto& entry : std::filesystem::directory_iterator(run.platform.folder.path()))
           names.push_back(entry.path().filename().string());
         EXPECT_EQ(names, std::vector<std::string>{"file"});
         // Row 7 holds t2, so this shows that the generator screen was drawn and is still there at
         // the hand-over.
         EXPECT_TRUE(CellsAre(run.platform.console.screen(), 7, 4, "            500",
                              colour::LightGrey, colour::Blue));
       }},
      {"an arrow key at the key prompt also answers the generator screen", "1000⏎500⏎1⏎Y⏎",
       PcKey::Extended(key::Down), "hand-over tocsa.com", FileAfter::NotLooked, std::nullopt,
       [](const FormRun& run) { EXPECT_EQ(run.platform.keys.remaining(), 0u); }},
      {"an extended key with scan code 27 (Alt+]) counts as Esc at the generator screen",
       "1000⏎500⏎1⏎Y⏎", PcKey::Extended(27), "restart", FileAfter::Written, false, nullptr},
      {"Esc at the key prompt is any key", "1000⏎500⏎1⏎Y⏎⎋", std::nullopt, "generator screen",
       FileAfter::NotLooked, std::nullopt, nullptr},
      {"Esc at the generator screen leaves the file as written", "1000⏎500⏎1⏎Y⏎k⎋", std::nullopt,
       "restart", FileAfter::Written, false, nullptr},
      {"Esc in the answer field writes no file", "1000⏎500⏎1⏎⎋", std::nullopt, "restart",
       FileAfter::None, std::nullopt, nullptr},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.what);
    FormRun run;
    run.Type(c.script);
    // One extended key can answer two prompts: the key prompt takes its first half and the
    // generator screen reads the scan code that remains, so 27 counts there as Esc and the code of
    // Down as any other key.
    if (c.pressed) run.Press(*c.pressed);
    EXPECT_EQ(run.Describe(), c.end);
    if (c.file == FileAfter::Written) {
      EXPECT_EQ(run.FileBytes(), kExampleFile);
    }
    if (c.file == FileAfter::None) {
      EXPECT_FALSE(run.FileExists());
    }
    if (c.generatorChecked) {
      EXPECT_EQ(run.platform.programs.checked(),
                *c.generatorChecked ? kGenerator : std::vector<std::string>{});
    }
    if (c.alsoCheck) c.alsoCheck(run);
  }
}

TEST(DescribeEnding, AFileThatCannotBeWrittenOrReadEndsBeforeTheKeyPrompt) {
  const struct {
    const char* what;
    bool writes;
    int16_t code;
  } cases[] = {
      {"disk full", true, error::kDiskFull},
      {"write protected", true, error::kPermissionDenied},
      {"unreadable", false, error::kDeviceIoError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FormRun run;
    if (c.writes) run.platform.files.FailWritesWith(c.code);
    else run.platform.files.FailReadsWith(c.code);
    run.Type("1000⏎500⏎1⏎Y⏎");
    EXPECT_EQ(run.Describe(), "error " + std::to_string(c.code));
    // Columns 15 to 42 are the 28 cells the key prompt would fill; blanks there show that it was
    // not reached.
    EXPECT_EQ(RowText(run.platform.console.screen(), 21, 15, 42), std::string(28, ' '));
    // A failed write leaves no file. The failing read comes after the write, so by then the file
    // is there.
    EXPECT_EQ(run.FileExists(), !c.writes);
  }
}

// Two pyx in one folder: while this one's generator screen waited for its key, the other wrote
// "file" for its own train. The generator is started on this one's, the train the screen shows.
TEST(DescribeEnding, TheGeneratorStartsOnTheTrainShownThoughAnotherPyxWroteFileMeanwhile) {
  FormRun run;
  run.Type("1000⏎500⏎1⏎Y⏎");
  ASSERT_EQ(run.Describe(), "key prompt");
  ASSERT_EQ(run.FileBytes(), kExampleFile);
  // A second file object on the same folder writes past the run's own one, as another process
  // would.
  PosixFiles otherPyx(run.platform.folder.path());
  // This differs from the example in t1 alone: D0 07 is 2000, where the example has 1000.
  otherPyx.ReplaceFile("file", std::vector<uint8_t>{0xFC, 0x03, 0xD0, 0x07, 0, 0, 0xF4, 0x01, 0, 0});
  // This key answers the generator screen, since ShowGenerator starts there and not at the key
  // prompt.
  run.Press(PcKey::Char('k'));
  EXPECT_EQ(run.ShowGenerator({1000, 500, 1}), "hand-over tocsa.com");
  EXPECT_EQ(run.FileBytes(), kExampleFile);
}

// The whole program, from the menu to the hand-over: RunPyx hands the start of the generator to
// the program's main, which gives the terminal back and replaces the process.
TEST(DescribeRoad, FromTheMenuToTheHandOver) {
  FormRun run;
  // RunProgram is not given run.ports, so the port comes from this table. Its base is 3F8, and the
  // file expected below holds 3FC, four higher.
  run.platform.memory.SetBiosPorts({0x3F8, 0, 0, 0});
  run.Press(PcKey::Extended(key::AltD));
  run.Press(PcKey::Char(key::Enter));
  // The first k answers the key prompt, the second the generator screen.
  run.Type("1000⏎500⏎1⏎Y⏎kk");
  const std::optional<ProgramOutcome> outcome = run.platform.RunProgram();
  // An empty outcome means the program was still waiting for a key, so this must hold before the
  // outcome is read.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->kind, ProgramOutcome::Kind::HandOver);
  EXPECT_EQ(outcome->program, "tocsa.com");
  EXPECT_EQ(run.platform.programs.checked(), kGenerator);
  EXPECT_EQ(run.FileBytes(), kExampleFile);
}

TEST(DescribeRoad, AGeneratorThatCannotBeStartedEndsOnTheStatusRow) {
  const struct {
    int16_t code;
    const char* message;
  } cases[] = {
      {error::kFileNotFound, "File not found"},
      {error::kPathFileAccessError, " 75 number error,"},
      {error::kTooManyFiles, " 67 number error,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    FormRun run;
    run.platform.memory.SetBiosPorts({0x3F8, 0, 0, 0});
    run.platform.programs.FailCheckWith(c.code);
    run.Press(PcKey::Extended(key::AltD));
    run.Press(PcKey::Char(key::Enter));
    run.Type("1000⏎500⏎1⏎Y⏎kk");
    EXPECT_FALSE(run.platform.RunProgram().has_value()) << "waits at the status prompt";
    const ScreenBuffer& screen = run.platform.console.screen();
    EXPECT_TRUE(CellsAre(screen, 25, 1, c.message, colour::White, colour::Red));
    EXPECT_TRUE(CellsAre(screen, 19, 1, std::string(80, ' '), colour::LightGrey, colour::Blue));
    // The form wrote the file before the generator was checked, so a failed start leaves it
    // complete.
    EXPECT_EQ(run.FileBytes(), kExampleFile);
  }
}

}  // namespace
}  // namespace pyx::test
