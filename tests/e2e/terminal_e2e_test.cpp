// The terminal as both programs own it: a terminal that takes no output holds neither of them
// up, Ctrl+S and Ctrl+Q are keys, a terminal that cannot place the cursor is refused, and a
// locale that is not UTF-8 gets the terminal's line-drawing set and ASCII.

#include <gtest/gtest.h>
#include <termios.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pyx_steps.h"
#include "support/pty_session.h"
#include "support/temp_folder.h"
#include "support/vcd_reader.h"

namespace pyx::test {
namespace {

bool FlowControl(const termios& modes) { return (modes.c_iflag & (IXON | IXOFF)) != 0; }

class TerminalEndToEnd : public ::testing::Test {
 protected:
  PtyOptions Generator() {
    std::ofstream(folder / "file", std::ios::binary) << kFile1000And500OnCom1;
    return PtyOptions().In(folder.path()).Env("PYX_COM1", "sim").Env("PYX_TRACE", trace());
  }
  std::string trace() const { return folder / "trace.vcd"; }
  TempFolder folder;
};

struct StoppedCase {
  const char* name;
  bool generator;  // tocsa.com; otherwise pyx
};

TEST_F(TerminalEndToEnd, SigtermEndsEitherProgramWhileItsTerminalTakesNoOutput) {
  const StoppedCase cases[] = {{"tocsa.com generating", true}, {"pyx on its main screen", false}};
  for (const StoppedCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(trace().c_str());
    PtySession program(c.generator ? TOCSA_BINARY : PYX_BINARY, {},
                       c.generator ? Generator() : PtyOptions().In(folder.path()).Env("PYX_COM1", "sim"));
    if (c.generator) {
      ASSERT_TRUE(program.WaitForText(19, 1, "Generator: Running"));
      ASSERT_TRUE(program.WaitUntil([](const PtySession& s) { return EdgesShown(s) >= 10; },
                                    "10 edges"));
    } else {
      ASSERT_TRUE(program.WaitForText(1, 73, "menu"));
    }
    program.StopOutput();
    // Both have written into the stopped terminal before the signal comes: a program continued
    // after a stop draws its whole screen again, and pyx answers the key with the logo window
    // too (tocsa.com takes no notice of it).
    ASSERT_TRUE(program.TypeAndWaitUntilRead(" "));
    program.SendSignal(SIGTERM);
    const auto status = program.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "still running with the terminal stopped";
    EXPECT_TRUE(status->Exited(128 + SIGTERM)) << status->Describe();
    EXPECT_TRUE(FlowControl(program.Modes())) << "the shell's modes are back";
    if (c.generator) {
      const VcdFile changes = ReadVcdFile(trace());
      ASSERT_FALSE(changes.ChangesOf("com1.rts").empty());
      EXPECT_EQ(changes.ChangesOf("com1.rts").back().value, "0") << "-12 V at the end";
      EXPECT_EQ(changes.ChangesOf("com1.dtr").back().value, "1");
      EXPECT_GT(changes.endTime(), changes.lastChangeTime());
    }
  }
}

TEST_F(TerminalEndToEnd, CtrlSAndCtrlQAreKeysInAFormFieldAndCtrlCStillEndsPyx) {
  PtySession pyx(PYX_BINARY, {"--simulate"}, PtyOptions().In(folder.path()));
  ASSERT_TRUE(pyx.WaitForText(1, 73, "menu"));
  EXPECT_FALSE(FlowControl(pyx.Modes())) << "IXON and IXOFF are off while pyx runs";
  pyx.SendKeys("\x1b" "d");
  ASSERT_TRUE(pyx.WaitForText(3, 9, " Describe a pulse "));
  pyx.SendKeys("\r");
  ASSERT_TRUE(pyx.WaitUntil(
      [](const PtySession& s) { return s.CursorPosition() == std::make_pair(17, 38); },
      "the cursor at the first field"));
  // The PC shows code 19 as "‼" and 17 as "◄".
  pyx.SendKeys("1\x13\x11" "2");
  EXPECT_TRUE(pyx.WaitForText(17, 38, "1‼◄2"));
  pyx.SendKeys("\x03");
  const auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->Exited(128 + SIGINT)) << status->Describe();
  EXPECT_TRUE(FlowControl(pyx.Modes())) << "the shell's flow control is back";
}

TEST_F(TerminalEndToEnd, CtrlSDoesNotFreezeTheGeneratorsScreen) {
  PtySession tocsa(TOCSA_BINARY, {}, Generator());
  ASSERT_TRUE(tocsa.WaitUntil([](const PtySession& s) { return EdgesShown(s) >= 10; }, "10 edges"));
  EXPECT_FALSE(FlowControl(tocsa.Modes()));
  tocsa.SendKeys("\x13");
  const uint64_t before = EdgesShown(tocsa);
  EXPECT_TRUE(tocsa.WaitUntil(
      [before](const PtySession& s) { return EdgesShown(s) > before + 1000; },
      "the edge count going on after Ctrl+S"));
  tocsa.SendKeys("\x1b");
  const auto status = tocsa.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
  EXPECT_TRUE(FlowControl(tocsa.Modes()));
}

struct DumbCase {
  const char* name;
  bool generator;
  int exitStatus;  // as for an unknown TERM
  const char* line;
};

TEST_F(TerminalEndToEnd, ATerminalThatCannotPlaceTheCursorIsRefusedWithOneLine) {
  const DumbCase cases[] = {
      {"pyx", false, 1, "pyx: terminal type \"dumb\" cannot place the cursor"},
      {"tocsa.com", true, 2, "tocsa.com: terminal type \"dumb\" cannot place the cursor"},
  };
  for (const DumbCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtyOptions options = c.generator ? Generator() : PtyOptions().In(folder.path());
    PtySession program(c.generator ? TOCSA_BINARY : PYX_BINARY, {},
                       options.Env("TERM", "dumb").Env("PYX_COM1", "sim"));
    const auto status = program.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "still running blind\n" << program.Dump();
    EXPECT_TRUE(status->Exited(c.exitStatus)) << status->Describe();
    EXPECT_TRUE(program.WaitForText(1, 1, c.line));
    EXPECT_EQ(program.AltScreenExits(), 0) << "nothing drawn";
    EXPECT_FALSE(program.AltScreenActive());
    // One line (wrapped at 80 columns), its line end, and nothing else.
    const int lastRow = program.CursorPosition().first - 1;
    EXPECT_EQ(program.CursorPosition().second, 1);
    std::string text;
    for (int row = 1; row <= program.rows(); ++row) {
      if (row <= lastRow) text += program.RowText(row);
      else EXPECT_EQ(program.RowText(row), std::string(80, ' ')) << program.Dump();
    }
    EXPECT_EQ(text.find(": "), text.rfind(": ")) << "one message: " << text;
  }
}

TEST_F(TerminalEndToEnd, UnderTheCLocaleTheScreensUseTheLineDrawingSetAndAscii) {
  PtySession pyx(PYX_BINARY, {"--simulate"}, PtyOptions().In(folder.path()).Env("LC_ALL", "C"));
  ASSERT_TRUE(pyx.WaitForText(1, 73, "menu"));
  pyx.SendKeys(" ");  // the logo window
  ASSERT_TRUE(pyx.WaitForText(4, 2, "Square Wave Generator"));
  struct Expected {
    int row, column;
    const char* text;  // as libvterm shows the DEC special graphics, or ASCII
    int foreground, background;
  };
  // "≡" is "=", the double frame the single one of the line-drawing set, the shade its
  // checker board; the colours stay.
  const Expected cells[] = {
      {1, 2, "=", 4, 7},  {2, 1, "┌", 0, 7},  {2, 2, "─", 0, 7}, {2, 23, "┐", 0, 7},
      {3, 1, "│", 0, 7},  {6, 1, "└", 0, 7},  {6, 23, "┘", 0, 7}, {2, 24, "▒", 1, 7},
      {10, 1, "▒", 1, 7},
  };
  for (const Expected& cell : cells) {
    SCOPED_TRACE(std::to_string(cell.row) + "," + std::to_string(cell.column));
    EXPECT_EQ(pyx.Cell(cell.row, cell.column).text, cell.text) << pyx.Dump();
    EXPECT_EQ(pyx.Cell(cell.row, cell.column).foreground, cell.foreground);
    EXPECT_EQ(pyx.Cell(cell.row, cell.column).background, cell.background);
  }
  pyx.SendKeys("\x03");
  ASSERT_TRUE(pyx.WaitForExit().has_value());

  // tocsa.com: "µs" in ASCII.
  PtySession tocsa(TOCSA_BINARY, {}, Generator().Env("LC_ALL", "C"));
  EXPECT_TRUE(tocsa.WaitForText(20, 1, "t1= 1,000 us"));
  tocsa.SendKeys("\x1b");
  ASSERT_TRUE(tocsa.WaitForExit().has_value());
}

}  // namespace
}  // namespace pyx::test
