// The real pyx in a pseudo-terminal of 80 x 25, its screen read back through libvterm.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "e2e/pyx_steps.h"
#include "platform/pc/pc_colours.h"
#include "support/pty_session.h"
#include "support/temp_folder.h"

namespace pyx::test {
namespace {

using namespace colour;


// The cells from (row, column) on read this text, each in foreground on background.
::testing::AssertionResult ShownAs(const PtySession& session, int row, int column,
                                   const std::string& text, int foreground, int background) {
  std::string problems;
  // Bytes and columns run apart in UTF-8: at steps by bytes, index by characters. For "≡x" the
  // second pass has at = 3 but index = 1, so the x is looked for one column further on, not three.
  int index = 0;
  for (size_t at = 0; at < text.size(); ++index) {
    size_t length = 1;
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length of the character: "░" begins with 0xE2, so three bytes are
    // taken. As at then jumps over the whole character, a continuation byte is never read as a
    // lead in valid UTF-8.
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    const std::string expected = text.substr(at, length);
    at += length;
    const ScreenCell cell = session.Cell(row, column + index);
    // A blinking cell counts as wrong even when its text and colours match. Differences are
    // gathered instead of returned at the first, so one failure lists each wrong cell of the run.
    if (cell.text != expected || cell.foreground != foreground || cell.background != background ||
        cell.blink) {
      problems += "\n  row " + std::to_string(row) + " column " + std::to_string(column + index) +
                  ": \"" + cell.text + "\" " + std::to_string(cell.foreground) + " on " +
                  std::to_string(cell.background) + (cell.blink ? " blinking" : "") +
                  ", expected \"" + expected + "\" " + std::to_string(foreground) + " on " +
                  std::to_string(background);
    }
  }
  if (problems.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problems << "\n" << session.Dump();
}

::testing::AssertionResult DesktopShown(const PtySession& session, int top, int left, int bottom,
                                        int right) {
  for (int row = top; row <= bottom; ++row) {
    auto result = ShownAs(session, row, left, [&] {
      std::string pattern;
      for (int column = left; column <= right; ++column) pattern += "░";
      return pattern;
    }(), Blue, LightGrey);
    // Stops at the first row that differs, so the message covers that row alone, followed by the
    // dump of the whole screen.
    if (!result) return result;
  }
  return ::testing::AssertionSuccess();
}

struct Pyx : ::testing::Test {
  // Must stay above pyx: members are built in the order of declaration and destroyed in reverse,
  // so the folder is there when the session takes its path and outlives the session.
  TempFolder folder;
  PtySession pyx{PYX_BINARY, {"--simulate"}, PtyOptions().In(folder.path())};

  // A fatal failure here keeps the test body from running, so a pyx that never drew its bar fails
  // once, at the start.
  void SetUp() override { ASSERT_TRUE(pyx.WaitForText(1, 73, "menu")); }

  // Waits until row 1 and the desktop are all there (a full draw arrives in pieces), then
  // checks every cell.
  ::testing::AssertionResult MainScreenShown() {
    // The runs lie end to end: each column is the one before it plus the number of characters
    // there, as "escribe" at 9 has 7 and the next run starts at 16. The last, 4 blanks at 77, ends
    // at column 80. A changed text moves all the columns after it, because the texts are also
    // joined into the whole row.
    struct Run { int column; const char* text; int fg, bg; };
    static const Run bar[] = {
        {1, " ", Blue, LightGrey},         {2, "≡", Red, LightGrey},
        {3, "     ", Blue, LightGrey},     {8, "D", Red, LightGrey},
        {9, "escribe", Black, LightGrey},  {16, "       ", Blue, LightGrey},
        {23, "W", Red, LightGrey},         {24, "orkout", Black, LightGrey},
        {30, "       ", Blue, LightGrey},  {37, "S", Black, LightGrey},
        {38, "c", Red, LightGrey},         {39, "an port(s)", Black, LightGrey},
        {49, "       ", Blue, LightGrey},  {56, "E", Red, LightGrey},
        {57, "xit Dos", Black, LightGrey}, {64, "      ", Blue, LightGrey},
        {70, "   ", Blue, LightGrey},      {73, "menu", White, Green},
        {77, "    ", Blue, LightGrey},
    };
    std::string menuBar;
    for (const Run& run : bar) menuBar += run.text;
    std::string desktopRow;
    for (int column = 1; column <= 80; ++column) desktopRow += "░";
    // The wait compares text only; the colours are judged afterwards, run by run. A wrong glyph
    // therefore ends as a timeout of this wait, a wrong colour as a list of cells.
    auto shown = pyx.WaitUntil(
        [&](const PtySession& s) {
          if (s.RowText(1) != menuBar) return false;
          for (int row = 2; row <= 25; ++row)
            if (s.RowText(row) != desktopRow) return false;
          return true;
        },
        "the main screen");
    if (!shown) return shown;
    for (const Run& run : bar) {
      auto result = ShownAs(pyx, 1, run.column, run.text, run.fg, run.bg);
      if (!result) return result;
    }
    return DesktopShown(pyx, 2, 1, 25, 80);
  }
};

TEST_F(Pyx, ShowsTheMainScreenOnTheAlternateScreenWithNoCursor) {
  EXPECT_TRUE(MainScreenShown());
  EXPECT_TRUE(pyx.AltScreenActive());
  EXPECT_FALSE(pyx.CursorVisible());
}

// Needs the real menu loop: there any key closes the logo window, and Alt+E opens the Exit
// pull-down, where "e" ends the program.
TEST_F(Pyx, SpaceShowsTheLogoAKeyClosesItAndExitGivesTheTerminalBack) {
  ASSERT_TRUE(MainScreenShown());
  pyx.SendKeys(" ");
  // A window arrives in pieces: wait for all of it before judging any cell.
  ASSERT_TRUE(pyx.WaitUntil(
      [](const PtySession& s) {
        // The frame runs from row 2, column 1 to row 6, column 23. The cell diagonally past its
        // corner, (7,24), turns black with the window, so it is waited for as well.
        return s.RowText(3, 8, 16) == "PYX  v2.0" && s.RowText(4, 2, 22) == "Square Wave Generator" &&
               s.Cell(6, 23).text == "╝" && s.Cell(7, 24).background == Black;
      },
      "the logo window"));
  EXPECT_TRUE(ShownAs(pyx, 3, 8, "PYX  v2.0", White, LightGrey));
  EXPECT_TRUE(ShownAs(pyx, 4, 2, "Square Wave Generator", White, LightGrey));
  EXPECT_TRUE(ShownAs(pyx, 2, 1, "╔", Black, LightGrey));

  pyx.SendKeys("x");
  // The area is one row and one column larger than the frame, so that the blackened cell at (7,24)
  // must be desktop again too. DesktopShown compares colours, which a wait on text alone would
  // miss.
  EXPECT_TRUE(pyx.WaitUntil(
      [](const PtySession& s) { return static_cast<bool>(DesktopShown(s, 2, 1, 7, 24)); },
      "the logo window closed"))
      << DesktopShown(pyx, 2, 1, 7, 24).message();

  pyx.SendKeys(kAltE);
  pyx.SendKeys("e");
  auto status = pyx.WaitForExit();
  // The status is empty if pyx has not ended, so this check has to be fatal: the lines below
  // dereference it.
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
  EXPECT_FALSE(pyx.AltScreenActive());
  EXPECT_TRUE(pyx.CursorVisible());
}

TEST_F(Pyx, SigtermEndsWith143AndGivesTheTerminalBack) {
  ASSERT_TRUE(MainScreenShown());
  pyx.SendSignal(SIGTERM);
  auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  // Exited, not KilledBy: pyx must catch the signal, clean up and end by itself with 128 plus the
  // signal's number, here 128 + 15 = 143.
  EXPECT_TRUE(status->Exited(128 + SIGTERM)) << status->Describe();
  EXPECT_FALSE(pyx.AltScreenActive());
  EXPECT_TRUE(pyx.CursorVisible());
}

TEST_F(Pyx, CtrlCEndsWith130AndGivesTheTerminalBack) {
  ASSERT_TRUE(MainScreenShown());
  // Ctrl+C goes in as the byte the keyboard would send, not as a signal to the process, so the way
  // through the terminal is tested too. SIGINT is 2, hence 130.
  pyx.SendKeys("\x03");
  auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(128 + SIGINT)) << status->Describe();
  EXPECT_FALSE(pyx.AltScreenActive());
}

TEST_F(Pyx, AfterAHangUpNothingIsWrittenToTheTerminal) {
  ASSERT_TRUE(MainScreenShown());
  pyx.SendSignal(SIGHUP);
  auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(128 + SIGHUP)) << status->Describe();
  // Not even the bytes that leave the alternate screen.
  EXPECT_TRUE(pyx.AltScreenActive());
  // The process is gone by now, so this reads the picture it left behind. A late erase or message
  // would have changed at least one of the cells.
  EXPECT_TRUE(MainScreenShown());
}

TEST_F(Pyx, ACrashGivesTheTerminalBackAndEndsByTheSignal) {
  ASSERT_TRUE(MainScreenShown());
  pyx.SendSignal(SIGSEGV);
  auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  // Unlike the other signals, this one must still be the cause of death that the parent sees. An
  // exit with 128 + SIGSEGV would fail here even with the terminal restored.
  EXPECT_TRUE(status->KilledBy(SIGSEGV)) << status->Describe();
  EXPECT_FALSE(pyx.AltScreenActive());
  EXPECT_TRUE(pyx.CursorVisible());
}

TEST_F(Pyx, ASmallTerminalShowsTheNoticeAndTheScreenComesBackWhole) {
  ASSERT_TRUE(MainScreenShown());
  pyx.Resize(60, 20);
  // Centred: row 10 of 20, and the 22 columns of the text from column 20 of 60.
  ASSERT_TRUE(pyx.WaitForText(10, 20, "need 80×25, have 60×20"));
  // Nothing of the menu bar may remain around the notice: the whole first row is blank at the new
  // width.
  EXPECT_EQ(pyx.RowText(1), std::string(60, ' '));
  pyx.Resize(80, 25);
  EXPECT_TRUE(MainScreenShown());
}

TEST_F(Pyx, KeysWaitWhileTheTerminalIsTooSmallAndCtrlCStillEnds) {
  ASSERT_TRUE(MainScreenShown());
  // One column too few is enough for the notice. Its 22 columns leave 57 of 79; half of that,
  // rounded down, is 28, so the text starts at column 29.
  pyx.Resize(79, 25);
  ASSERT_TRUE(pyx.WaitForText(13, 29, "need 80×25, have 79×25"));
  // A key typed blind is dropped: the logo window does not open behind the notice. The key is
  // read before the terminal grows, however busy the machine.
  ASSERT_TRUE(pyx.TypeAndWaitUntilRead(" "));
  pyx.Resize(80, 25);
  ASSERT_TRUE(MainScreenShown());
  pyx.Resize(70, 25);
  ASSERT_TRUE(pyx.WaitForText(13, 25, "need 80×25, have 70×25"));
  pyx.SendKeys("\x03");
  auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(128 + SIGINT)) << status->Describe();
}

TEST_F(Pyx, AContinueAfterAStopRedrawsEveryCell) {
  ASSERT_TRUE(MainScreenShown());
  // Another program scribbles over the terminal while pyx is stopped.
  pyx.SendSignal(SIGSTOP);
  // Resets the attributes, erases the screen and writes from row 5, column 5, so both the text and
  // the colours of pyx's picture are lost.
  pyx.WriteToScreen("\x1b[0m\x1b[2J\x1b[5;5Hscribble");
  // Proves that the bar is really gone. Otherwise the last check could pass on the old picture
  // without any redraw.
  ASSERT_EQ(pyx.Cell(1, 73).text, " ");
  // SIGSTOP cannot be caught, so pyx had no chance to prepare for the stop; the redraw has to come
  // from the continue alone.
  pyx.SendSignal(SIGCONT);
  EXPECT_TRUE(MainScreenShown());
}

// In this session there is no job control (the process group is orphaned), so the stop
// itself does not happen; the terminal is still given back and taken again, and the screen
// drawn whole.
TEST_F(Pyx, CtrlZGivesTheTerminalBackAndTakesItAgainWithTheScreenWhole) {
  ASSERT_TRUE(MainScreenShown());
  // The alternate screen is active both before and after Ctrl+Z, so its state alone proves
  // nothing. Counting the exits from 0 shows that it was left exactly once in between.
  ASSERT_EQ(pyx.AltScreenExits(), 0);
  pyx.SendKeys("\x1a");
  ASSERT_TRUE(pyx.WaitUntil(
      [](const PtySession& s) { return s.AltScreenExits() == 1 && s.AltScreenActive(); },
      "the terminal given back and taken again"));
  EXPECT_TRUE(MainScreenShown());
  EXPECT_TRUE(pyx.Running());
}

// Under a shell with job control: Ctrl+Z stops pyx with the shell's screen back, fg brings
// pyx's screen back whole.
TEST(PyxUnderAShell, CtrlZStopsAndFgRedrawsEveryCell) {
  TempFolder folder;
  // Without its startup files bash keeps the plain prompt set here, which the first wait looks for
  // at the top left. Being interactive gives it the job control that the stop and fg need.
  PtySession shell("/bin/bash", {"--norc", "--noprofile", "-i"},
                   PtyOptions().Env("PS1", "$ ").In(folder.path()));
  ASSERT_TRUE(shell.WaitForText(1, 1, "$ "));
  shell.SendKeys(std::string("'") + PYX_BINARY + "' --simulate\r");
  ASSERT_TRUE(shell.WaitForText(1, 73, "menu"));
  ASSERT_TRUE(shell.AltScreenActive());
  shell.SendKeys("\x1a");
  ASSERT_TRUE(shell.WaitUntil(
      [](const PtySession& s) {
        // "Stopped" is bash's own notice about the job, so it shows that the shell has control
        // again, not merely that pyx left its screen.
        return !s.AltScreenActive() && s.ScreenText().find("Stopped") != std::string::npos;
      },
      "the shell's screen with pyx stopped"));
  EXPECT_TRUE(shell.CursorVisible());
  shell.SendKeys("fg\r");
  ASSERT_TRUE(shell.WaitUntil(
      [](const PtySession& s) {
        return s.AltScreenActive() && s.RowText(1, 73, 76) == "menu" && s.Cell(25, 80).text == "░";
      },
      "pyx's screen again"));
  shell.SendKeys(kAltE);
  shell.SendKeys("e");
  // The session's process is the shell, which lives on after pyx. The end of pyx is therefore seen
  // by the alternate screen being left, and only then is the shell told to exit.
  ASSERT_TRUE(shell.WaitUntil([](const PtySession& s) { return !s.AltScreenActive(); },
                              "pyx ended"));
  shell.SendKeys("exit\r");
  auto status = shell.WaitForExit();
  ASSERT_TRUE(status.has_value()) << shell.Dump();
}

TEST(PyxCommandLine, HelpAndVersionPrintAndEndWithZero) {
  for (const char* argument : {"--help", "--version", "-h", "-V"}) {
    PtySession pyx(PYX_BINARY, {argument});
    auto status = pyx.WaitForExit();
    ASSERT_TRUE(status.has_value()) << argument;
    EXPECT_TRUE(status->Exited(0)) << argument << ": " << status->Describe();
    EXPECT_NE(pyx.ScreenText().find("pyx"), std::string::npos) << pyx.Dump();
    EXPECT_FALSE(pyx.AltScreenActive());
  }
  for (const char* argument : {"--version", "-V"}) {
    PtySession version(PYX_BINARY, {argument});
    EXPECT_TRUE(version.WaitForText(1, 1, "pyx 2.0")) << argument;
  }
}

TEST(PyxCommandLine, AnyOtherArgumentIsRefusedWithTheUsageAndStatus2) {
  // Near misses of the real option: cut short, a single letter, without its dashes, and an empty
  // argument. An abbreviation must not be accepted, as getopt_long would accept it.
  for (const char* argument : {"--simulat", "-s", "simulate", ""}) {
    PtySession pyx(PYX_BINARY, {argument});
    auto status = pyx.WaitForExit();
    ASSERT_TRUE(status.has_value()) << argument;
    EXPECT_TRUE(status->Exited(2)) << argument << ": " << status->Describe();
    EXPECT_NE(pyx.ScreenText().find("usage: pyx"), std::string::npos) << pyx.Dump();
    EXPECT_FALSE(pyx.AltScreenActive());
  }
}

TEST(PyxCommandLine, WithoutATerminalItSaysSoAndTouchesNothing) {
  // Only standard input is redirected; output still goes to the terminal, so one of the two
  // missing is enough for the refusal. The shell passes on pyx's status, 1 here and not the 2 of a
  // bad argument.
  PtySession shell("/bin/sh", {"-c", std::string("'") + PYX_BINARY + "' --simulate </dev/null"});
  auto status = shell.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->Exited(1)) << status->Describe();
  EXPECT_NE(shell.ScreenText().find("pyx: standard input and output must be a terminal"),
            std::string::npos)
      << shell.Dump();
  EXPECT_FALSE(shell.AltScreenActive());
}

}  // namespace
}  // namespace pyx::test
