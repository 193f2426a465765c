/*
 * Checks the drawn main screen through a console on a display that is not inspected; what counts
 * is the console's own cell buffer. The fixture draws the screen before each test, so both tests
 * start from the same picture. One test covers every cell, the other opens the logo window over
 * the desktop and closes it again.
 */
#include <gtest/gtest.h>

#include "platform/pc/code_page.h"
#include "shell/main_screen.h"
#include "support/screen_check.h"

namespace pyx {
namespace {

struct MainScreenFixture : ::testing::Test {
  NullDisplay display;
  // Members are built in the order they are declared, so the display has to stand before the
  // console that is built on it.
  Console console{display};
  void SetUp() override { DrawMainScreen(console); }
};

TEST_F(MainScreenFixture, AllTwoThousandCells) {
  const auto& s = console.screen();
  // Row 1, the menu bar, in one piece: text and the colour of each run.
  struct Run { int column; const char* text; int fg, bg; };
  const Run bar[] = {
      {1, " ", 1, 7},          {2, "≡", 4, 7},           {3, "     ", 1, 7},
      {8, "D", 4, 7},          {9, "escribe", 0, 7},     {16, "       ", 1, 7},
      {23, "W", 4, 7},         {24, "orkout", 0, 7},     {30, "       ", 1, 7},
      {37, "S", 0, 7},         {38, "c", 4, 7},          {39, "an port(s)", 0, 7},
      {49, "       ", 1, 7},   {56, "E", 4, 7},          {57, "xit Dos", 0, 7},
      {64, "      ", 1, 7},    {70, "   ", 1, 7},         {73, "menu", 15, 2},
      {77, "    ", 1, 7},
  };
  int column = 1;
  for (const Run& run : bar) {
    ASSERT_EQ(run.column, column) << "the table above must cover row 1 without gaps";
    EXPECT_TRUE(test::CellsAre(s, 1, run.column, run.text, run.fg, run.bg));
    // The width is counted after PcText, in cells: "≡" takes three bytes in UTF-8 but one cell, so
    // 2 + 1 = 3 is where the next run must begin.
    column += static_cast<int>(PcText(run.text).size());
  }
  // One past the last column: the final run starts at 77 and is 4 wide.
  EXPECT_EQ(column, 81);
  EXPECT_TRUE(test::IsDesktop(s, 2, 1, 25, 80));
  EXPECT_FALSE(console.cursor().visible);
}

TEST_F(MainScreenFixture, LogoWindowOpensWithItsTextsAndClosesToTheDesktop) {
  OpenLogoWindow(console);
  const auto& s = console.screen();
  EXPECT_TRUE(test::CellsAre(s, 2, 1, "╔═════════════════════╗", 0, 7));
  EXPECT_TRUE(test::CellsAre(s, 3, 8, "PYX  v2.0", 15, 7));
  EXPECT_TRUE(test::CellsAre(s, 4, 2, "Square Wave Generator", 15, 7));
  EXPECT_EQ(s.at(5, 4).foreground(), 15);
  EXPECT_NE(s.at(5, 4).character, ' ');
  EXPECT_TRUE(test::CellsAre(s, 5, 23, "║", 0, 7)) << "the credit line must end inside the frame";
  EXPECT_TRUE(test::CellsAre(s, 6, 1, "╚═════════════════════╝", 0, 7));
  EXPECT_TRUE(test::CellsAre(s, 7, 3, "░░░░░░░░░░░░░░░░░░░░░░", 7, 0));
  CloseLogoWindow(console);
  EXPECT_TRUE(test::IsDesktop(s, 2, 1, 25, 80));
  EXPECT_TRUE(test::CellsAre(s, 1, 73, "menu", 15, 2));
}

}  // namespace
}  // namespace pyx
