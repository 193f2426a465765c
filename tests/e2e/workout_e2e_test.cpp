// The Workout and the port report of the real pyx in a pseudo-terminal, on simulated lines:
// the screens read back cell by cell through libvterm, and the wave read back from the trace.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "pyx_steps.h"
#include "support/menu_pictures.h"
#include "support/pty_session.h"
#include "support/temp_folder.h"
#include "support/vcd_reader.h"

namespace pyx::test {
namespace {



std::vector<std::string> Characters(const std::string& utf8) {
  std::vector<std::string> characters;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    characters.push_back(utf8.substr(i, length));
    i += length;
  }
  return characters;
}

// The cells from (row, column) show this text in foreground on background as the terminal
// shows them.
::testing::AssertionResult TerminalCellsAre(const PtySession& session, int row, int column,
                                            const std::string& utf8, int foreground,
                                            int background, bool blink = false) {
  std::ostringstream problems;
  int bad = 0;
  const std::vector<std::string> characters = Characters(utf8);
  for (size_t i = 0; i < characters.size(); ++i) {
    const ScreenCell cell = session.Cell(row, column + static_cast<int>(i));
    if (cell.text != characters[i] || cell.foreground != foreground ||
        cell.background != background || cell.blink != blink) {
      if (++bad <= 6)
        problems << "\n  (" << row << "," << column + i << ") \"" << cell.text << "\" "
                 << cell.foreground << " on " << cell.background << (cell.blink ? " blinking" : "");
    }
  }
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad << " cell(s) differ from \"" << utf8 << "\" in "
                                       << foreground << " on " << background << " at row " << row
                                       << " column " << column << ":" << problems.str() << "\n"
                                       << session.Dump();
}

std::string Times(int count, const std::string& text) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// Every cell outside the Workout window (rows 5-17, columns 35-64) and the mode indicator is
// the menu's picture of the open Workout pull-down.
::testing::AssertionResult PullDownUnderneath(const PtySession& session) {
  const ExpectedScreen expected = ExpectedMenuScreen(WorkoutView(1));
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      const bool window = row >= 5 && row <= 17 && column >= 35 && column <= 64;
      const bool indicator = row == 1 && column >= 70;
      const ExpectedCell& want = expected[row - 1][column - 1];
      if (window || indicator || !want.checked) continue;
      const ScreenCell cell = session.Cell(row, column);
      if (cell.text != want.glyph || cell.foreground != want.foreground ||
          cell.background != want.background)
        return ::testing::AssertionFailure() << "(" << row << "," << column << ") \"" << cell.text
                                             << "\" " << cell.foreground << " on "
                                             << cell.background << "\n" << session.Dump();
    }
  return ::testing::AssertionSuccess();
}

// The whole Workout screen, with the indicator on the given background, over the pull-down.
::testing::AssertionResult WorkoutScreenShown(const PtySession& s, int indicatorBackground) {
  struct Text {
    int row, column;
    std::string text;
    int foreground, background;
  };
  std::vector<Text> texts = {
      {1, 70, "   Workout ", 15, indicatorBackground},
      {5, 35, "╔" + Times(27, "═") + "╗", 1, 7},
      {6, 36, "     ┌─┐ ┌─┐        +12 Vcc", 0, 7},
      {7, 36, "     │ │ │ │               ", 0, 7},
      {8, 36, "   ──┼─┼─┼─┼──────── 0     ", 0, 7},
      {9, 36, "     │ │ │ │               ", 0, 7},
      {10, 36, "     ┘ └─┘ └─       -12 Vcc", 0, 7},
      {11, 36, Times(27, " "), 1, 7},
      {12, 36, "(PgDwn: Slower,PgUp:Faster)", 0, 7},
      {13, 36, Times(27, " "), 1, 7},
      {14, 36, Times(27, " "), 1, 7},
      {15, 36, "    ", 1, 7},
      {15, 40, "<Enter>", 4, 7},
      {15, 47, " When ready.!", 1, 7},
      {15, 60, "   ", 1, 7},
      {16, 35, "╚" + Times(27, "═") + "╝", 1, 7},
      {17, 37, Times(28, "░"), 7, 0},
  };
  for (int row = 6; row <= 15; ++row) {
    texts.push_back({row, 35, "║", 1, 7});
    texts.push_back({row, 63, "║", 1, 7});
    texts.push_back({row, 64, "░", 7, 0});
  }
  for (const Text& t : texts) {
    auto result = TerminalCellsAre(s, t.row, t.column, t.text, t.foreground, t.background);
    if (!result) return result;
  }
  return PullDownUnderneath(s);
}

// A notice box over the prompt, in white on red.
::testing::AssertionResult NoticeShown(const PtySession& s, const std::string& middle) {
  const std::string rows[] = {"┌───────────────────┐", middle, "└───────────────────┘"};
  for (int i = 0; i < 3; ++i) {
    auto result = TerminalCellsAre(s, 13 + i, 39, rows[i], 15, 4);
    if (!result) return result;
  }
  return ::testing::AssertionSuccess();
}

// A screen arrives in pieces: waits until all of the check holds, and reports it if it never
// does.
template <typename Check>
::testing::AssertionResult Eventually(PtySession& session, const Check& check,
                                      const std::string& what) {
  if (session.WaitUntil([&](const PtySession& s) { return static_cast<bool>(check(s)); }, what))
    return ::testing::AssertionSuccess();
  return check(session);
}

struct WaveInTerminal : ::testing::Test {
  TempFolder folder;
  std::string trace = folder / "trace.vcd";
  // COM1 a simulated line; no other slot is bound, so COM2 to COM4 are absent.
  PtySession pyx{PYX_BINARY, {},
                 PtyOptions()
                     .In(folder.path())
                     .Env("PYX_COM1", "sim")
                     .Env("PYX_TRACE", trace)
                     .Env("PYX_SOUND", "off")};

  void OpenWorkoutOn(const char* port) {
    ASSERT_TRUE(pyx.WaitForText(1, 73, "menu"));
    pyx.SendKeys(kAltW);
    ASSERT_TRUE(pyx.WaitForText(3, 20, " 1# Serial Port "));
    pyx.SendKeys(port);
    ASSERT_TRUE(pyx.WaitForText(15, 40, "<Enter> When ready.!"));
  }
  // From the main screen.
  void ExitProgram() {
    pyx.SendKeys(kAltE);
    ASSERT_TRUE(pyx.WaitForText(3, 53, " Exit Program "));
    pyx.SendKeys("e");
    const auto status = pyx.WaitForExit();
    ASSERT_TRUE(status.has_value()) << pyx.Dump();
    EXPECT_TRUE(status->Exited(0)) << status->Describe();
  }
};

TEST_F(WaveInTerminal, WorkoutOnCom1MakesTheWaveUntilEsc) {
  ASSERT_NO_FATAL_FAILURE(OpenWorkoutOn("1"));
  auto onGreen = [](const PtySession& s) { return WorkoutScreenShown(s, 2); };
  ASSERT_TRUE(Eventually(pyx, onGreen, "the Workout screen"));  // on the pull-down's green

  pyx.SendKeys("\r");
  auto running = [](const PtySession& s) { return NoticeShown(s, "│ Check  the port...│"); };
  ASSERT_TRUE(Eventually(pyx, running, "the running notice"));
  // About three seconds of wave: the trace's first value of RTS and 11 edges.
  ASSERT_TRUE(pyx.WaitUntil([&](const PtySession&) { return RtsChanges(trace) >= 12; },
                            "11 RTS edges in the trace"));
  pyx.SendKeys(kEscKey);
  // The restart: the main screen afresh, the window gone.
  ASSERT_TRUE(pyx.WaitUntil(
      [](const PtySession& s) { return s.RowText(14, 39, 59) == Times(21, "░"); },
      "the main screen after the restart"));
  EXPECT_TRUE(pyx.WaitForText(1, 73, "menu"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());

  const VcdFile wave = ReadVcdFile(trace);
  ASSERT_EQ(wave.timescale, "1 us");
  // DTR rises with the first write (1) and stays up; RTS goes up and down from the low half on.
  const std::vector<VcdChange> dtr = wave.ChangesOf("com1.dtr");
  ASSERT_FALSE(dtr.empty());
  EXPECT_EQ(wave.EdgesTo("com1.dtr", "1").size(), 1u);
  EXPECT_EQ(dtr.back().value, "1");
  const int64_t start = wave.EdgesTo("com1.dtr", "1").front();
  std::vector<int64_t> edges = {start};
  std::string level = wave.ValueAt("com1.rts", start);
  EXPECT_EQ(level, "0") << "the low half comes first";
  for (const VcdChange& change : wave.ChangesOf("com1.rts")) {
    if (change.time <= start || change.value == level) continue;
    edges.push_back(change.time);
    level = change.value;
  }
  // The first write and 11 edges, the levels alternating. How close each half period comes to
  // its nominal length on the real clock is for bench/workout_bench, not for a test.
  ASSERT_GE(edges.size(), 12u);
}

// COM2 is not there: the notice at every Enter, the screen built again on red, and any key but
// Enter back to the Workout pull-down.
TEST_F(WaveInTerminal, AbsentPortGivesTheNoticeAndEscGoesBackToThePullDown) {
  ASSERT_NO_FATAL_FAILURE(OpenWorkoutOn("2"));
  auto portOff = [](const PtySession& s) { return NoticeShown(s, "│ Port is off....   │"); };
  auto onRed = [](const PtySession& s) { return WorkoutScreenShown(s, 4); };
  for (int notice = 0; notice < 2; ++notice) {
    pyx.SendKeys("\r");
    ASSERT_TRUE(Eventually(pyx, portOff, "the port-off notice"));
    pyx.SendKeys("x");
    ASSERT_TRUE(Eventually(pyx, onRed, "the Workout screen built again"));
  }
  pyx.SendKeys(kEscKey);
  // The window erased, the Workout pull-down open again with its first item highlighted.
  auto pullDown = [](const PtySession& s) -> ::testing::AssertionResult {
    const ExpectedScreen expected = ExpectedMenuScreen(WorkoutView(1));
    for (int row = 1; row <= kScreenRows; ++row)
      for (int column = 1; column <= kScreenColumns; ++column) {
        const ExpectedCell& want = expected[row - 1][column - 1];
        if (!want.checked) continue;
        auto result = TerminalCellsAre(s, row, column, want.glyph, want.foreground, want.background);
        if (!result) return result;
      }
    return ::testing::AssertionSuccess();
  };
  ASSERT_TRUE(Eventually(pyx, pullDown, "the Workout pull-down again"));
  pyx.SendKeys(kEscKey);  // closes it
  ASSERT_TRUE(pyx.WaitUntil(
      [](const PtySession& s) { return s.RowText(3, 20, 35) == Times(16, "░"); },
      "the pull-down closed"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  EXPECT_TRUE(ReadVcdFile(trace).ChangesOf("com1.rts").empty());
}

// The port report on a machine with COM1 only: one row with its address, three blinking
// "Unavailable" rows; any key restarts.
TEST_F(WaveInTerminal, PortReportShowsCom1AndThreeAbsentPorts) {
  ASSERT_TRUE(pyx.WaitForText(1, 73, "menu"));
  pyx.SendKeys(kAltC);
  ASSERT_TRUE(pyx.WaitForText(3, 33, " Scan  ports,  if available"));
  pyx.SendKeys("\r");
  ASSERT_TRUE(pyx.WaitUntil(
      [](const PtySession& s) {
        return s.RowText(13, 24, 41) == "   Unavailable...!" && s.RowText(13, 13, 13) == " ";
      },
      "the report complete"));
  EXPECT_TRUE(TerminalCellsAre(pyx, 1, 70, " Scan ports", 15, 2));
  EXPECT_TRUE(TerminalCellsAre(pyx, 8, 14, "Com#    Segment  Offset(hex)  Offset(dec)", 0, 7));
  EXPECT_TRUE(TerminalCellsAre(pyx, 9, 14, "═════   ═══════  ═══════════  ═══════════", 0, 7));
  EXPECT_TRUE(TerminalCellsAre(pyx, 10, 13, "√", 4, 7));
  EXPECT_TRUE(TerminalCellsAre(pyx, 10, 24, "0000     3F8h", 0, 7));
  EXPECT_TRUE(TerminalCellsAre(pyx, 10, 44, " 1016 ", 0, 7));
  for (int row = 11; row <= 13; ++row) {
    EXPECT_TRUE(TerminalCellsAre(pyx, row, 13, " ", 4, 7));
    EXPECT_TRUE(TerminalCellsAre(pyx, row, 24, "   Unavailable...!", 0, 7, true));
  }
  pyx.SendKeys("q");
  ASSERT_TRUE(pyx.WaitUntil(
      [](const PtySession& s) { return s.RowText(10, 24, 36) == Times(13, "░"); },
      "the main screen after the restart"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

}  // namespace
}  // namespace pyx::test
