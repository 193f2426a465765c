// The pseudo-terminal harness itself, on a shell that writes known escape sequences: if these
// fail, the end-to-end tests of the programs cannot be trusted either.

#include <gtest/gtest.h>
#include <signal.h>

#include "support/pty_session.h"

namespace pyx::test {
namespace {

// Scripts stop at "read line" to hold the screen still until the test sends a carriage return.
PtySession Shell(const std::string& script) {
  return PtySession("/bin/sh", {"-c", script});
}

// The sequence 2;3H puts the cursor at row 2, column 3, so R, G, Y and the shade land in columns 3
// to 6.
TEST(PtySession, ReadsTextAndPcColoursBackFromIndexedAndRgbColours) {
  // Red (ANSI 1) is PC 4, blue (ANSI 4) is PC 1, bright green (ANSI 10) is PC 10; the RGB
  // value of the palette's yellow is PC 14.
  PtySession shell = Shell(
      "printf '\\033[2;3H\\033[31;44mR\\033[0m\\033[92;43;5mG\\033[0m"
      "\\033[38;2;255;255;85;1mY\\033[0m\\342\\226\\221'; read line");
  ASSERT_TRUE(shell.WaitForText(2, 3, "RGY░"));
  EXPECT_EQ(shell.Cell(2, 3).foreground, 4);
  EXPECT_EQ(shell.Cell(2, 3).background, 1);
  EXPECT_EQ(shell.Cell(2, 4).foreground, 10);
  // SGR 43 is ANSI 3, binary 011; the PC numbering swaps the red and blue bits, giving 110, which
  // is 6.
  EXPECT_EQ(shell.Cell(2, 4).background, 6);
  EXPECT_TRUE(shell.Cell(2, 4).blink);
  EXPECT_EQ(shell.Cell(2, 5).foreground, 14);
  // Bold comes from the 1 after the RGB triple, so the reader must take exactly three numbers for
  // the colour and go on.
  EXPECT_TRUE(shell.Cell(2, 5).bold);
  // The shade follows a reset, so it shows the default colours, 7 on 0.
  EXPECT_EQ(shell.Cell(2, 6).foreground, 7);
  EXPECT_EQ(shell.Cell(2, 6).background, 0);
  shell.SendKeys("\r");
  auto status = shell.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
}

TEST(PtySession, TracksTheAlternateScreenAndTheWindowSize) {
  PtySession shell = Shell(
      "printf '\\033[?1049h'; printf 'in'; read line; stty size; read line; "
      "printf '\\033[?1049l'; read line");
  ASSERT_TRUE(shell.WaitForText(1, 1, "in"));
  EXPECT_TRUE(shell.AltScreenActive());
  // Columns come first here, while stty prints rows first, hence "20 60". The shell is still held
  // at its first read, so stty runs only after the resize.
  shell.Resize(60, 20);
  shell.SendKeys("\r");
  ASSERT_TRUE(shell.WaitUntil(
      [](const PtySession& s) { return s.ScreenText().find("20 60") != std::string::npos; },
      "the new size reported by stty"));
  shell.SendKeys("\r");
  ASSERT_TRUE(shell.WaitUntil([](const PtySession& s) { return !s.AltScreenActive(); },
                              "the alternate screen left"));
  shell.SendKeys("\r");
  auto status = shell.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
}

TEST(PtySession, ReadsCursorVisibilityFromModeListsToo) {
  // xterm's cvvis sets two modes in one sequence; both count.
  PtySession shell = Shell(
      "printf '\\033[?25lhidden'; read line; printf '\\033[?12;25hshown'; read line");
  ASSERT_TRUE(shell.WaitForText(1, 1, "hidden"));
  EXPECT_FALSE(shell.CursorVisible());
  shell.SendKeys("\r");
  // Mode 25 stands second in "?12;25h"; a reader that took only the first mode would leave the
  // cursor hidden.
  ASSERT_TRUE(shell.WaitUntil([](const PtySession& s) { return s.CursorVisible(); },
                              "the cursor shown"));
  shell.SendKeys("\r");
  EXPECT_TRUE(shell.WaitForExit().has_value());
}

TEST(PtySession, ReportsAnEndBySignal) {
  // With exec, sleep takes over the shell's process, so the signal and the reported end belong to
  // the same process.
  PtySession shell = Shell("printf ready; exec sleep 100");
  ASSERT_TRUE(shell.WaitForText(1, 1, "ready"));
  shell.SendSignal(SIGTERM);
  auto status = shell.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->KilledBy(SIGTERM)) << status->Describe();
}

TEST(PtySession, ExtraEnvironmentAndWorkingFolderReachTheChild) {
  PtySession shell("/bin/sh", {"-c", "printf \"$PYX_PROBE:$TERM:$LANG:$(pwd)\""},
                   PtyOptions().Env("PYX_PROBE", "probe").In("/"));
  // This test sets neither TERM nor LANG, so their values here are what the harness has to
  // provide.
  EXPECT_TRUE(shell.WaitForText(1, 1, "probe:xterm-256color:C.UTF-8:/"));
  EXPECT_TRUE(shell.WaitForExit().has_value());
}

}  // namespace
}  // namespace pyx::test
