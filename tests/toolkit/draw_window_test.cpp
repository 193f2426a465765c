/*
 * Checks what DrawWindow does to the whole screen of 25 rows and 80 columns, for every window in a
 * table. The fixture fills the screen with a known character and colour, the window is drawn or
 * erased, and the cells inside and outside its area are compared, so that stray writes show as
 * well as missing ones. The two tests over the table also check the colours and the cursor that
 * the call leaves. The last test shows one window as readable text.
 */
#include <gtest/gtest.h>

#include "platform/pc/console.h"
#include "support/screen_check.h"
#include "toolkit/draw_window.h"

namespace pyx {
namespace {

struct WindowCase {
  const char* name;
  int top, left, width, height, frameColour;
};

// Every window the system draws.
const WindowCase kWindows[] = {
    {"logo window", 2, 1, 19, 3, 0},         {"Describe pull-down", 2, 8, 16, 1, 10},
    {"Workout pull-down", 2, 19, 14, 4, 10}, {"Scan pull-down", 2, 32, 25, 1, 10},
    {"Exit pull-down", 2, 52, 12, 1, 10},    {"Workout screen", 5, 35, 25, 10, 1},
    {"port report", 7, 12, 40, 6, 13},       {"pulse description form", 7, 14, 49, 14, 0},
};

struct WindowFixture : ::testing::Test {
  NullDisplay display;
  Console console{display};

  // A screen of "x" in 14 on 5, so that every cell the window touches shows.
  void FillScreen() {
    console.Colour(14, 5);
    for (int row = 1; row <= 25; ++row) {
      console.Locate(row, 1);
      console.Print(std::string(80, 'x'));
    }
    // Away from where the last Print ended, so the tests can tell that DrawWindow leaves the
    // cursor where it was.
    console.Locate(12, 34);
  }
};

// The cell that drawing leaves at (row, column), or nullopt where it leaves the screen alone.
std::optional<Cell> ExpectedDrawnCell(const WindowCase& w, int row, int column) {
  // The inside is width + 2 columns wide, with a frame column on each side. The Describe pull-down
  // (top 2, left 8, width 16, height 1) has its right edge at 8 + 16 + 3 = 27 and its bottom at 2
  // + 1 + 1 = 4.
  const int right = w.left + w.width + 3;
  const int bottom = w.top + w.height + 1;
  const uint8_t frame = MakeAttribute(w.frameColour, 7);
  const uint8_t shadow = MakeAttribute(7, 0);
  if (row >= w.top && row <= bottom && column >= w.left && column <= right) {
    if (row == w.top)
      return Cell{static_cast<uint8_t>(column == w.left ? 201 : column == right ? 187 : 205), frame};
    if (row == bottom)
      return Cell{static_cast<uint8_t>(column == w.left ? 200 : column == right ? 188 : 205), frame};
    if (column == w.left || column == right) return Cell{186, frame};
    return Cell{' ', frame};
  }
  // The shadow starts one row below the top and two columns in from the left. For the Describe
  // pull-down it is column 28 in rows 3 and 4, then row 5 from column 10 to 28, which leaves
  // (2,28), (5,8) and (5,9) untouched.
  if (column == right + 1 && row >= w.top + 1 && row <= bottom) return Cell{176, shadow};
  if (row == bottom + 1 && column >= w.left + 2 && column <= right + 1) return Cell{176, shadow};
  return std::nullopt;
}

TEST_F(WindowFixture, EveryWindowDrawsFrameInteriorAndShadowCellByCell) {
  for (const WindowCase& w : kWindows) {
    SCOPED_TRACE(w.name);
    FillScreen();
    const Cell untouched{'x', MakeAttribute(14, 5)};
    DrawWindow(console, w.top, w.left, w.width, w.height, w.frameColour, kWindowDraw);
    int wrong = 0;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const Cell expected = ExpectedDrawnCell(w, row, column).value_or(untouched);
        const Cell& actual = console.screen().at(row, column);
        // wrong grows only on a cell that differs; the first four are reported one by one and the
        // rest only counted.
        if (actual != expected && ++wrong < 5) {
          ADD_FAILURE() << "cell (" << row << "," << column << ") is " << int(actual.character)
                        << "/" << int(actual.attribute) << ", want " << int(expected.character)
                        << "/" << int(expected.attribute);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(console.foreground(), w.frameColour);
    EXPECT_EQ(console.background(), 7);
    EXPECT_EQ(console.CursorRow(), 12);
    EXPECT_EQ(console.CursorColumn(), 34);
  }
}

TEST_F(WindowFixture, EveryWindowErasesItsWholeAreaToTheDesktopOnly) {
  for (const WindowCase& w : kWindows) {
    SCOPED_TRACE(w.name);
    FillScreen();
    DrawWindow(console, w.top, w.left, w.width, w.height, w.frameColour, kWindowDraw);
    console.Locate(12, 34);
    // No window in the table has frame colour 3, and the colours checked below are 1 on 7, so the
    // colour passed must not matter when erasing.
    DrawWindow(console, w.top, w.left, w.width, w.height, 3, kWindowErase);
    // One row and one column more than the frame, to take in the shadow.
    const int bottom = w.top + w.height + 2, right = w.left + w.width + 4;
    EXPECT_TRUE(test::IsDesktop(console.screen(), w.top, w.left, bottom, right));
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column)
        if (row < w.top || row > bottom || column < w.left || column > right) {
          ASSERT_EQ(console.screen().at(row, column).character, 'x') << row << "," << column;
        }
    EXPECT_EQ(console.foreground(), 1);
    EXPECT_EQ(console.background(), 7);
    EXPECT_EQ(console.CursorRow(), 12);
    EXPECT_EQ(console.CursorColumn(), 34);
  }
}

// The worked example of the Describe pull-down, as it reads.
TEST_F(WindowFixture, DescribePullDownExample) {
  // An empty desktop in 1 on 7, so that the cells the window leaves alone are blanks in those
  // colours.
  console.Colour(1, 7);
  console.ClearScreen();
  DrawWindow(console, 2, 8, 16, 1, 10, kWindowDraw);
  const auto& s = console.screen();
  EXPECT_TRUE(test::CellsAre(s, 2, 8, "╔══════════════════╗", 10, 7));
  EXPECT_TRUE(test::CellsAre(s, 3, 8, "║                  ║", 10, 7));
  EXPECT_TRUE(test::CellsAre(s, 3, 28, "░", 7, 0));
  EXPECT_TRUE(test::CellsAre(s, 4, 8, "╚══════════════════╝", 10, 7));
  EXPECT_TRUE(test::CellsAre(s, 4, 28, "░", 7, 0));
  EXPECT_TRUE(test::CellsAre(s, 5, 10, "░░░░░░░░░░░░░░░░░░░", 7, 0));
  EXPECT_TRUE(test::CellsAre(s, 2, 28, " ", 1, 7));  // the corner cells drawing leaves alone
  EXPECT_TRUE(test::CellsAre(s, 5, 8, "  ", 1, 7));
  DrawWindow(console, 2, 8, 16, 1, 10, kWindowErase);
  EXPECT_TRUE(test::IsDesktop(s, 2, 8, 5, 28));
}

}  // namespace
}  // namespace pyx
