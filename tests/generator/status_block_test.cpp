/*
 * Draws the generator's screen from hand-made GeneratorView values onto a console backed by a
 * NullDisplay, then compares the text and colours held in the console's screen. The drawing tests
 * start from one baseline view and change the few fields they are about; the status block takes
 * rows 19 to 25. Row 24 is shared: blank by default, it carries the measurement, the slow-line
 * warning or the lost-changes notice. Some tests draw several times on one console, so a later
 * draw must also clear what an earlier one left. The exit status after an incomplete trace is
 * checked apart, without a console.
 */
#include "generator/status_block.h"

#include <gtest/gtest.h>

#include "generator/screen_loop.h"
#include "platform/pc/code_page.h"
#include "platform/pc/display.h"
#include "platform/pc/pc_colours.h"
#include "support/screen_check.h"

namespace pyx::generator {
namespace {

using pyx::test::CellsAre;
using pyx::test::RowText;

// A run of cells in one pair of colours. Rows and columns count from 1, and each character fills
// one cell however many bytes it has in UTF-8: µ is two bytes but one column.
struct Piece {
  int row;
  int column;
  std::string text;
  int foreground;
  int background = colour::Blue;
};

// The baseline: t1 and t2 add up to 1,501 µs, hence 1,000,000 / 1,501 = 666.223 Hz and a duty
// cycle of 1,001 / 1,501 = 66.69 %. Changing either period here changes those expected texts too.
GeneratorView Running1000And500() {
  GeneratorView view;
  view.port = 1;
  view.engine.t1Us = 1001;  // after one F3
  view.engine.t2Us = 500;
  view.engine.edges = 1234567;
  view.engine.realTime = true;
  view.engine.realTimeAllowed = true;
  view.engine.memoryLocked = true;
  view.engine.usableCpus = 4;
  view.engine.marginNs = 180 * kNanosPerMicro;
  // Nanoseconds after the first value: 200, 1,100 and 3,400 appear as median 0.2, p99 1.1 and max
  // 3.4 µs. The 2,900 is in no expected text, so showing it in place of a neighbour would fail.
  view.lastSecond = Percentiles{1501, 200, 1100, 2900, 3400};
  view.lateEdges = 2;
  view.engine.medianWriteNs = 80;
  return view;
}

class StatusBlock : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT, so one wrong piece does not hide the others. Cells that no piece
  // names go unchecked, which is why blank stretches are listed where they matter.
  void ExpectPieces(std::initializer_list<Piece> pieces) {
    for (const Piece& piece : pieces) {
      EXPECT_TRUE(CellsAre(console.screen(), piece.row, piece.column, piece.text,
                           piece.foreground, piece.background));
    }
  }
  NullDisplay display;
  Console console{display};
};

// The whole screen is drawn here, so the entry fields are covered too: t1 and t2 are right-aligned
// in 15 cells. The blank runs check that gaps are painted in the block's colours: "allowed" ends
// at column 18, and eight blanks fill 19 to 26, up to "Memory: ".
TEST_F(StatusBlock, ShowsTheGeneratorScreenWithTheRunningValuesAndTheLiveFigures) {
  DrawTocsaScreen(console, Running1000And500());
  ExpectPieces({
      {1, 22, "*** Square Wave Generator ***", colour::White},
      {6, 1, "t1=", colour::White},
      {6, 4, "          1,001", colour::LightGrey},
      {7, 4, "            500", colour::LightGrey},
      {8, 17, " 1 ", colour::LightGrey},
      {17, 14, " Cancel", colour::LightGrey},
      {19, 1, "Generator: ", colour::White},
      {19, 12, "Running", colour::LightGrey},
      {19, 27, "Signal: ", colour::White},
      {19, 35, "Normal", colour::LightGrey},
      {19, 53, "Edges: ", colour::White},
      {19, 60, "1,234,567", colour::LightGrey},
      {20, 1, "t1= ", colour::White},
      {20, 5, "1,001 µs", colour::LightGrey},
      {20, 27, "t2= ", colour::White},
      {20, 31, "500 µs", colour::LightGrey},
      {20, 53, "Frequency= ", colour::White},
      {20, 64, "666.223 Hz", colour::LightGrey},
      {21, 1, "Duty cycle= ", colour::White},
      {21, 13, "66.69 % at +12 V", colour::LightGrey},
      {21, 35, "Timing: ", colour::White},
      {21, 43, "real-time, margin 180 µs", colour::LightGrey},
      {22, 1, "Edge error, last second: ", colour::White},
      {22, 26, "median 0.2 µs, p99 1.1 µs, max 3.4 µs", colour::LightGrey},
      {23, 1, "Late edges (over 10 µs): ", colour::White},
      {23, 26, "2", colour::LightGrey},
      {23, 53, "Missed edges: ", colour::White},
      {23, 67, "0", colour::LightGrey},
      {24, 1, std::string(80, ' '), colour::White},
      {25, 1, "Real-time: ", colour::White},
      {25, 12, "allowed", colour::LightGrey},
      {25, 19, std::string(8, ' '), colour::White},
      {25, 27, "Memory: ", colour::White},
      {25, 35, "locked", colour::LightGrey},
      {25, 53, "CPUs: ", colour::White},
      {25, 59, "4", colour::LightGrey},
      {25, 60, std::string(21, ' '), colour::White},
  });
  EXPECT_EQ(RowText(console.screen(), 19, 1, 80).find("Press any key"), std::string::npos);
  EXPECT_FALSE(console.cursor().visible);
}

// Reversing swaps the half that is at +12 V, so the duty cycle becomes 500 / 1,501 = 33.31 %.
// realTimeAllowed stays true while realTime goes false: the timing text must follow what is in
// use, not what is allowed.
TEST_F(StatusBlock, PausedReversedAndIdleLinesSayso) {
  GeneratorView view = Running1000And500();
  view.engine.paused = true;
  view.engine.reversed = true;
  view.engine.realTime = false;
  view.engine.missed = 3;
  view.lastSecond = Percentiles{};
  DrawStatusBlock(console, view);
  ExpectPieces({
      {19, 12, "Paused", colour::LightGrey},
      {19, 35, "Reversed", colour::LightGrey},
      {21, 13, "33.31 % at +12 V", colour::LightGrey},
      {21, 43, "ordinary scheduling, margin 180 µs", colour::LightGrey},
      {22, 26, "no edges", colour::LightGrey},
      {23, 67, "3", colour::LightGrey},
  });
}

// An ordinary user under the default limits, with one CPU in the affinity mask.
TEST_F(StatusBlock, TheLastRowSaysWhatTheSystemGaveTheTimingThread) {
  GeneratorView view = Running1000And500();
  view.engine.realTime = view.engine.realTimeAllowed = view.engine.memoryLocked = false;
  view.engine.usableCpus = 1;
  // With the cap, the CPU text takes 21 cells, columns 59 to 79, which leaves a single blank at 80
  // to check.
  view.engine.spinCapped = true;
  DrawStatusBlock(console, view);
  ExpectPieces({
      {25, 1, "Real-time: ", colour::White},
      {25, 12, "refused", colour::LightGrey},
      {25, 27, "Memory: ", colour::White},
      {25, 35, "not locked", colour::LightGrey},
      {25, 53, "CPUs: ", colour::White},
      {25, 59, "1, spins ≤ 50 % of it", colour::LightGrey},
      {25, 80, " ", colour::White},
  });
}

// The engine's own judgement, so that the screen and the summary say the same.
TEST_F(StatusBlock, SaysWhenTheLineCannotFollowTheShorterHalfPeriod) {
  GeneratorView view = Running1000And500();
  view.engine.medianWriteNs = 1020 * kNanosPerMicro;  // a USB adapter
  view.engine.lineCannotFollow = true;
  DrawStatusBlock(console, view);
  const std::string warning =
      "The line cannot follow: 1,020 µs per change, longer than t2 (500 µs)";
  EXPECT_TRUE(CellsAre(console.screen(), 24, 1, warning, colour::Black, colour::Red));
  // PcText gives the width in cells, 68, where the UTF-8 string has 70 bytes because of its two µ.
  // Column 69 must be back in the normal colours.
  EXPECT_TRUE(CellsAre(console.screen(), 24, 1 + static_cast<int>(PcText(warning).size()), " ",
                       colour::White, colour::Blue));

  // 400 µs is within t2, and this second draw on the same console must wipe the red row.
  view.engine.medianWriteNs = 400 * kNanosPerMicro;
  view.engine.lineCannotFollow = false;
  DrawStatusBlock(console, view);
  EXPECT_TRUE(CellsAre(console.screen(), 24, 1, std::string(80, ' '), colour::White,
                       colour::Blue));
}

TEST_F(StatusBlock, ATraceThatLostChangesSaysHowManyAtTheEndOfTheWarningRow) {
  struct Case {
    const char* name;
    bool lineCannotFollow;  // the slow-line warning too
    uint64_t lost;
    const char* warningStart;  // what row 24 begins with in black on red, if anything
  };
  const std::string lost = " Trace incomplete: 70,000 changes lost ";
  // The notice ends at column 80: its 39 characters start at 81 - 39 = 42. It is plain ASCII, so
  // size() is also its width in cells.
  const int lostColumn = 81 - static_cast<int>(lost.size());
  // The full slow-line warning needs 68 cells, but the notice leaves it 41. The expected start is
  // 36 cells long, so it stays clear of the cut.
  const Case cases[] = {
      {"nothing lost", false, 0, nullptr},
      {"lost only", false, 70000, nullptr},
      {"lost and a slow line", true, 70000, "The line cannot follow: 1,020 µs per"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorView view = Running1000And500();
    if (c.lineCannotFollow) {
      view.engine.lineCannotFollow = true;
      view.engine.medianWriteNs = 1020 * kNanosPerMicro;
    }
    view.traceChangesLost = c.lost;
    DrawStatusBlock(console, view);
    if (c.warningStart) {
      EXPECT_TRUE(CellsAre(console.screen(), 24, 1, c.warningStart, colour::Black, colour::Red));
    } else {
      EXPECT_TRUE(CellsAre(console.screen(), 24, 1, std::string(static_cast<size_t>(lostColumn - 1), ' '),
                           colour::White, colour::Blue));
    }
    if (c.lost > 0) {
      EXPECT_TRUE(CellsAre(console.screen(), 24, lostColumn, lost, colour::Black, colour::Red));
    } else {
      EXPECT_TRUE(CellsAre(console.screen(), 24, lostColumn, std::string(lost.size(), ' '),
                           colour::White, colour::Blue));
    }
  }
}

// Measuring, row 24 says what has come back; every other cell is as it is without.
TEST_F(StatusBlock, MeasuringRow24ShowsTheInputItsPolarityTheEdgesBackAndTheDelays) {
  GeneratorView view = Running1000And500();
  EchoFigures figures;
  figures.input = ModemInput::Cts;
  figures.polarity = Polarity::Follows;
  // Back is the sum of the first values, 617 + 616 = 1,233, and Lost that of the second, 1 + 0 =
  // 1. The third value, in nanoseconds, is the delay shown: 35,400 gives 35.4 µs.
  figures.rises = {617, 1, 120'000, 121'000, 130'000};
  figures.falls = {616, 0, 35'400, 36'000, 40'000};
  figures.resolutionNs = 16 * kNanosPerMilli;
  view.measurement = figures;
  DrawStatusBlock(console, view);
  EXPECT_EQ(RowText(console.screen(), 24, 1, 80),
            "CTS: follows  Back: 1,233  Lost: 1  Delay ↑120 µs  ↓35.4 µs  ±16,000 µs         ");
  ExpectPieces({
      {24, 1, "CTS: ", colour::White},
      {24, 6, "follows", colour::LightGrey},
      {24, 15, "Back: ", colour::White},
      {24, 21, "1,233", colour::LightGrey},
      {24, 28, "Lost: ", colour::White},
      {24, 34, "1", colour::LightGrey},
      {24, 37, "Delay ↑", colour::White},
      {24, 44, "120 µs", colour::LightGrey},
      {24, 52, "↓", colour::White},
      {24, 53, "35.4 µs", colour::LightGrey},
      {24, 62, "±", colour::White},
      {24, 63, "16,000 µs", colour::LightGrey},
  });
  // The rows above are as they are without a measurement.
  NullDisplay plainDisplay;
  Console plain(plainDisplay);
  DrawStatusBlock(plain, Running1000And500());
  for (int row = 19; row <= 25; ++row) {
    if (row == 24) continue;
    EXPECT_EQ(RowText(console.screen(), row, 1, 80), RowText(plain.screen(), row, 1, 80)) << row;
  }

  // Fresh figures drop the earlier counts and delays. With nothing back, the total is lost plus
  // awaited, 100 + 90 + 10 = 200, and no polarity or delay is shown.
  view.measurement = EchoFigures{};
  view.measurement->input = ModemInput::Dcd;
  view.measurement->rises.lost = 100;
  view.measurement->falls.lost = 90;
  view.measurement->waiting = 10;  // awaited still: the run goes on
  view.measurement->resolutionNs = 180 * kNanosPerMicro;
  DrawStatusBlock(console, view);
  EXPECT_EQ(RowText(console.screen(), 24, 1, 45), "DCD: none came back of 200 edges  ±180 µs    ");
  ExpectPieces({{24, 1, "DCD: ", colour::White},
                {24, 6, "none came back of 200 edges", colour::LightGrey},
                {24, 35, "±", colour::White},
                {24, 36, "180 µs", colour::LightGrey}});

  // A warning takes the row: the line cannot follow, and what comes back is not that wave.
  view.engine.lineCannotFollow = true;
  view.engine.medianWriteNs = 1020 * kNanosPerMicro;
  DrawStatusBlock(console, view);
  EXPECT_TRUE(CellsAre(console.screen(), 24, 1, "The line cannot follow", colour::Black, colour::Red));
}

TEST(TraceExitStatus, OnlyARunThatWouldEndWithZeroSaysTheTraceIsIncomplete) {
  struct Case {
    int runStatus;
    uint64_t lost;
    int exitStatus;
  };
  // The literal 3 also pins the value of kTraceIncompleteStatus. 130 and 143 are the usual 128 +
  // SIGINT and 128 + SIGTERM; these and a plain failure of 1 must survive a lossy trace.
  const Case cases[] = {
      {0, 0, 0}, {0, 1, kTraceIncompleteStatus}, {0, 70000, 3},
      {130, 5, 130}, {143, 5, 143}, {1, 5, 1}, {143, 0, 143},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.runStatus) + " with " + std::to_string(c.lost) + " lost");
    EXPECT_EQ(ExitStatusWithTrace(c.runStatus, c.lost), c.exitStatus);
  }
}

TEST_F(StatusBlock, TheLargestValuesStayOnTheirRow) {
  GeneratorView view = Running1000And500();
  // The ull suffix makes the sum 64-bit, 4,294,967,395; in 32 bits it would wrap to 99. The whole
  // period of 8,589,934,690 µs then gives 0.000116415 Hz.
  view.engine.t1Us = 4294967295u + 100ull;
  view.engine.t2Us = 4294967295u;
  view.engine.edges = 999999999999999ull;
  view.engine.marginNs = 1000 * kNanosPerMicro;
  view.lastSecond = Percentiles{3, 3600 * kNanosPerSecond, 3600 * kNanosPerSecond, 0,
                                3600 * kNanosPerSecond};
  view.engine.lineCannotFollow = true;
  view.engine.medianWriteNs = 3600 * kNanosPerSecond;
  DrawStatusBlock(console, view);
  // The full warning would need 81 cells, so its closing parenthesis is cut off at column 80.
  EXPECT_EQ(RowText(console.screen(), 24, 1, 80),
            "The line cannot follow: 3,600.000 s per change, longer than t2 (4,294,967,295 µs");
  ExpectPieces({
      {19, 60, "999,999,999,999,999", colour::LightGrey},
      {20, 5, "4,294,967,395 µs", colour::LightGrey},
      {20, 31, "4,294,967,295 µs", colour::LightGrey},
      {20, 64, "0.000116415 Hz", colour::LightGrey},
      {22, 26, "median 3,600.000 s, p99 3,600.000 s, max 3,600.000 s", colour::LightGrey},
  });
  EXPECT_EQ(console.CursorRow(), 25);
}

}  // namespace
}  // namespace pyx::generator
