/*
 * Checks a text screen of 25 rows by 80 columns, counted from 1, through the console's own calls:
 * a test places the cursor, prints or sets colours, then reads back the cursor and the cells of
 * screen(). gtest builds a new fixture for each test, so nothing carries over between tests.
 * Within a test the table loops share one console, so the cursor and colours left by one case are
 * what the next one starts from unless it sets them itself.
 */
#include <gtest/gtest.h>

#include "platform/pc/console.h"
#include "platform/services/error_code.h"
#include "support/screen_check.h"

namespace pyx {
namespace {

// display stands before console because members are built in order and console is constructed from
// it.
struct ConsoleFixture : ::testing::Test {
  NullDisplay display;
  Console console{display};
};

// Where the cursor reads after a print, and which cells the text landed in.
struct PrintCase {
  const char* name;
  int row, column;       // where the print starts
  std::string text;
  bool lineEnd;
  // Text that ends in column 80 leaves the cursor waiting past the row's end, which reads as
  // column 1 of the next row, or as 24, 1 when the row is 25.
  int cursorRow, cursorColumn;  // as CursorRow and CursorColumn read afterwards
  int firstRow, firstColumn;    // where the first character landed
};

TEST_F(ConsoleFixture, PrintRules) {
  // Ten characters from column 75 would run to column 84, so they move whole to row 6 and end with
  // the cursor in column 11. From column 71 they end exactly in column 80 and stay. From column 1
  // a new row would gain nothing, so 85 characters split into 80 and 5.
  const PrintCase cases[] = {
      {"fits on the row", 5, 10, "abc", false, 5, 13, 5, 10},
      {"line end moves to column 1 of the next row", 5, 10, "abc", true, 6, 1, 5, 10},
      {"too long for the rest of the row starts a new row", 5, 75, "0123456789", false, 6, 11, 6, 1},
      {"column 1 never starts a new row first", 5, 1, std::string(80, 'x'), false, 6, 1, 5, 1},
      {"exactly the rest of the row fits", 5, 71, "0123456789", false, 6, 1, 5, 71},
      {"wait past the end then a line end adds no row", 5, 71, "0123456789", true, 6, 1, 5, 71},
      {"longer than a row wraps after column 80", 5, 1, std::string(85, 'y'), false, 6, 6, 5, 1},
      {"line end on row 24 scrolls and stays on 24", 24, 1, "end", true, 24, 1, 23, 1},
      {"line end on row 25 scrolls rows 1-24 and leaves 24", 25, 1, "end", true, 24, 1, 25, 1},
      {"filling row 25 waits past the end without scrolling", 25, 1, std::string(80, 'z'), false, 24, 1, 25, 1},
      {"empty text with line end", 3, 40, "", true, 4, 1, 3, 40},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    console.Colour(7, 0);
    // Some cases scroll the screen, so each starts from a blank one, or a character left by an
    // earlier case could pass for its own.
    console.ClearScreen();
    console.Locate(c.row, c.column);
    if (c.lineEnd) console.PrintLine(c.text);
    else console.Print(c.text);
    EXPECT_EQ(console.CursorRow(), c.cursorRow);
    EXPECT_EQ(console.CursorColumn(), c.cursorColumn);
    // Empty text has no first character to look for; only its cursor is checked.
    if (!c.text.empty()) {
      EXPECT_EQ(console.screen().at(c.firstRow, c.firstColumn).character, c.text[0]);
    }
  }
}

TEST_F(ConsoleFixture, NextCharacterAfterRowEndStartsNewRow) {
  // Columns 78 to 80 take "abc" exactly, so the "d" must go to column 1 of row 6.
  console.Locate(5, 78);
  console.Print("abc");
  console.Print("d");
  EXPECT_EQ(console.screen().at(6, 1).character, 'd');
  EXPECT_EQ(console.CursorColumn(), 2);
}

TEST_F(ConsoleFixture, ScrollKeepsRow25AndBlanksRow24InCurrentColours) {
  console.Colour(7, 0);
  console.ClearScreen();
  console.Locate(1, 1);
  console.Print("first");
  console.Locate(2, 1);
  console.Print("second");
  console.Locate(25, 1);
  console.Print("status");
  // The colours change only now, so the blank row that scrolling brings in can be told from the 7
  // on 0 of ClearScreen.
  console.Colour(14, 1);
  console.Locate(24, 1);
  // The line end on row 24 moves rows 2 to 24 up by one: "first" is lost, "second" reaches row 1
  // and "last" row 23.
  console.PrintLine("last");
  EXPECT_TRUE(test::CellsAre(console.screen(), 1, 1, "second", 7, 0));
  EXPECT_TRUE(test::CellsAre(console.screen(), 23, 1, "last", 14, 1));
  EXPECT_TRUE(test::CellsAre(console.screen(), 24, 1, std::string(80, ' '), 14, 1));
  EXPECT_TRUE(test::CellsAre(console.screen(), 25, 1, "status", 7, 0));
}

TEST_F(ConsoleFixture, NumbersPrintWithSignPlaceAndTrailingBlank) {
  const std::pair<long long, const char*> cases[] = {
      {1, " 1 "}, {0, " 0 "}, {-5, "-5 "}, {1016, " 1016 "}, {65535, " 65535 "}};
  for (const auto& [value, text] : cases) {
    console.Locate(3, 1);
    console.PrintNumber(value);
    // No Colour call comes before this, so the check also relies on a new console starting with 7
    // on 0.
    EXPECT_TRUE(test::CellsAre(console.screen(), 3, 1, text, 7, 0)) << value;
  }
}

TEST_F(ConsoleFixture, TabAndSpaces) {
  console.Locate(2, 5);
  console.Print("ab");
  console.Tab(22);
  EXPECT_EQ(console.CursorRow(), 2);
  EXPECT_EQ(console.CursorColumn(), 22);
  console.Tab(10);  // already past it: a line end first
  EXPECT_EQ(console.CursorRow(), 3);
  EXPECT_EQ(console.CursorColumn(), 10);
  console.Spaces(3);
  EXPECT_EQ(console.CursorColumn(), 13);
}

TEST_F(ConsoleFixture, ColourShowsForegroundMod16BackgroundMod8AndBlinkAbove15) {
  struct ColourCase { int fg, bg, shownFg, shownBg; bool blinks; };
  // For example 31 on 8 shows as 15 on 0, and blinks because 31 is above 15.
  const ColourCase cases[] = {
      {0, 10, 0, 2, false}, {15, 4, 15, 4, false}, {12, 15, 12, 7, false},
      {16, 7, 0, 7, true},  {16, 12, 0, 4, true},  {31, 8, 15, 0, true},
  };
  for (const ColourCase& c : cases) {
    console.Colour(c.fg, c.bg);
    console.Locate(1, 1);
    console.Print("x");
    const Cell& cell = console.screen().at(1, 1);
    EXPECT_EQ(cell.foreground(), c.shownFg) << c.fg << " on " << c.bg;
    EXPECT_EQ(cell.background(), c.shownBg) << c.fg << " on " << c.bg;
    EXPECT_EQ(cell.blinks(), c.blinks) << c.fg << " on " << c.bg;
  }
  // The loop ended with Colour(31, 8): the background reads back as the 8 it was given, not the 0
  // its cell shows.
  console.Colour(4);  // background left out keeps its value
  EXPECT_EQ(console.background(), 8);
  console.Colour(std::nullopt, 1);
  EXPECT_EQ(console.foreground(), 4);
}

TEST_F(ConsoleFixture, ValuesOutsideTheirRangesRaiseCode5AndChangeNothing) {
  console.Colour(7, 1);
  // A position and colours that none of the calls below pass, so a call that applied one argument
  // before refusing another would show.
  console.Locate(10, 10, 1, 3, 4);
  // The numbers lie just outside their ranges. A stop line needs its start line in the same call;
  // the 3 set above does not stand in for it.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"foreground 32", [&] { console.Colour(32); }},
      {"foreground -1", [&] { console.Colour(-1); }},
      {"background 16", [&] { console.Colour(std::nullopt, 16); }},
      {"row 0", [&] { console.Locate(0, 1); }},
      {"row 26", [&] { console.Locate(26, 1); }},
      {"column 0", [&] { console.Locate(1, 0); }},
      {"column 81", [&] { console.Locate(1, 81); }},
      {"cursor 2", [&] { console.Locate(1, 1, 2); }},
      {"start line 32", [&] { console.Locate(1, 1, 1, 32); }},
      {"stop line without start", [&] { console.Locate(1, 1, 1, std::nullopt, 3); }},
      {"tab 0", [&] { console.Tab(0); }},
      {"spaces -1", [&] { console.Spaces(-1); }},
  };
  for (const auto& [name, call] : cases) {
    try {
      call();
      // ADD_FAILURE records the failure and goes on, so the state is still checked.
      ADD_FAILURE() << name << " raised nothing";
    } catch (const ErrorCode& failure) {
      EXPECT_EQ(failure.code(), 5) << name;
    }
    EXPECT_EQ(console.foreground(), 7) << name;
    EXPECT_EQ(console.background(), 1) << name;
    EXPECT_EQ(console.cursor().row, 10) << name;
    EXPECT_EQ(console.cursor().column, 10) << name;
  }
}

TEST_F(ConsoleFixture, LocateSetsCursorVisibilityAndShape) {
  console.Locate(3, 4, 1, 0, 13);
  EXPECT_EQ(console.cursor(), (CursorState{3, 4, true, 0, 13}));
  // Row and column left out keep 3 and 4, while 0 hides the cursor.
  console.Locate(std::nullopt, std::nullopt, 0, 6);  // stop defaults to start
  EXPECT_EQ(console.cursor(), (CursorState{3, 4, false, 6, 6}));
}

TEST_F(ConsoleFixture, ClearScreenBlanksInCurrentColoursAndHomesCursor) {
  console.Colour(15, 1);
  // Moved away from 1, 1 so that the homing can be seen.
  console.Locate(7, 7);
  console.ClearScreen();
  for (int row = 1; row <= 25; ++row)
    EXPECT_TRUE(test::CellsAre(console.screen(), row, 1, std::string(80, ' '), 15, 1));
  EXPECT_EQ(console.CursorRow(), 1);
  EXPECT_EQ(console.CursorColumn(), 1);
}

}  // namespace
}  // namespace pyx
