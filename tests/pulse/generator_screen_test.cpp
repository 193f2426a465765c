/*
 * Draws the generator screen on a console with a NullDisplay behind it and compares the cells with
 * the expected text and colours. One test accounts for the whole screen, first the listed pieces
 * and then the blanks between them. The others redraw it with changing times and ports and look at
 * the number fields alone.
 */
#include "pulse_train/generator_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/pc/code_page.h"
#include "platform/pc/display.h"
#include "platform/pc/pc_colours.h"
#include "support/screen_check.h"

namespace pyx {
namespace {

using test::CellsAre;

struct Expected {
  int row;
  int column;
  std::string text;
  int foreground;
};

class GeneratorScreen : public ::testing::Test {
 protected:
  // The console takes the display in its initializer, so the display is declared first and thus
  // built first.
  NullDisplay display;
  Console console{display};
};

TEST_F(GeneratorScreen, ShowsTheWaveTheDescriptionAndTheGeneratorsKeys) {
  // Black on light grey is in force beforehand, so the blue background checked below has to come
  // from the drawing.
  console.Colour(colour::Black, colour::LightGrey);
  DrawGeneratorScreen(console, PulseDescription{1, 2146999999, 1});
  const Expected pieces[] = {
      {1, 22, "*** Square Wave Generator ***", colour::White},
      {4, 25, "    ▐─ ", colour::LightGrey},
      {4, 32, "t1", colour::White},
      {4, 34, "  ─▌    ", colour::LightGrey},
      {5, 1, "Current Description:", colour::Cyan},
      {5, 25, "    ┌───────┐       ┌─────┐   ", colour::LightGrey},
      {5, 55, "+ 12 V", colour::Red},
      {6, 1, "t1=", colour::White},
      {6, 4, "              1", colour::LightGrey},
      {6, 19, " µsec", colour::LightGrey},
      {6, 25, "    │       │       │     │               ", colour::LightGrey},
      {7, 1, "t2=", colour::White},
      {7, 4, "  2,146,999,999", colour::LightGrey},
      {7, 19, " µsec", colour::LightGrey},
      {7, 25, "  ──┼───────┼───────┼─────┼────────────────────┬─", colour::LightGrey},
      {7, 74, "►", colour::LightGrey},
      {7, 75, " Grnd", colour::LightGrey},
      {8, 1, "Serial Port#=   ", colour::White},
      {8, 17, " 1 ", colour::LightGrey},
      {8, 25, "    │       │       │     │                  ──┴──  ", colour::LightGrey},
      {9, 25, "    ┘       └───────┘     └─  ", colour::LightGrey},
      {9, 55, "- 12 V", colour::LightGreen},
      {9, 61, "          ───   ", colour::LightGrey},
      {10, 25, "            ▐─ ", colour::LightGrey},
      {10, 40, "t2", colour::White},
      {10, 42, " ──▌                          ─ ", colour::LightGrey},
      {13, 10, "F1=", colour::White},
      {13, 13, " Pause", colour::LightGrey},
      {14, 10, "F2=", colour::White},
      {14, 13, " Reverse the signal present", colour::LightGrey},
      {15, 10, "F3=", colour::White},
      {15, 13, " Increment 1 µs for t1 time", colour::LightGrey},
      {16, 10, "F4=", colour::White},
      {16, 13, " Increment 1 µs for t2 time", colour::LightGrey},
      {17, 10, "Esc=", colour::White},
      {17, 14, " Cancel", colour::LightGrey},
  };
  // Rows and columns count from 1, so index 0 stays unused in both directions.
  std::array<std::array<bool, 81>, 26> covered{};
  for (const Expected& piece : pieces) {
    EXPECT_TRUE(CellsAre(console.screen(), piece.row, piece.column, piece.text, piece.foreground,
                         colour::Blue));
    // The length is counted in PC characters, one a cell, where UTF-8 may need more bytes: " µsec"
    // is 5 cells but 6 bytes.
    const int length = static_cast<int>(PcText(piece.text).size());
    for (int column = piece.column; column < piece.column + length; ++column) {
      // The mark is tested before it is set, so a cell claimed by two pieces of the table is
      // reported at the second one.
      EXPECT_FALSE(covered[piece.row][column]) << "overlap at " << piece.row << "," << column;
      covered[piece.row][column] = true;
    }
  }
  // Everything else is left blank by the clearing, in 15 on 1.
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      // Spaces inside a piece count as covered and keep that piece's colour, often light grey; the
      // cells left over must be white on blue.
      if (!covered[row][column]) {
        EXPECT_TRUE(CellsAre(console.screen(), row, column, " ", colour::White, colour::Blue));
      }
    }
  }
}

TEST_F(GeneratorScreen, ShowsTheTimesAsTheGeneratorRunsThem) {
  // Brought to whole microseconds the same way as the parameter file: a half to the even one.
  const struct {
    double microseconds;
    const char* shown;
  } cases[] = {
      {1, "              1"},
      {999, "            999"},
      {1000, "          1,000"},
      {999999, "        999,999"},
      {1000000, "      1,000,000"},
      {2146999999, "  2,146,999,999"},
      {1.5, "              2"},
      {2.5, "              2"},
      {3.5, "              4"},
      {2.51, "              3"},
      {999.5, "          1,000"},
      {999999999999, "999,999,999,999"},
      {1000000000000, "%1,000,000,000,"},  // too wide: marked, and cut by " µsec"
  };
  // One console serves the whole loop, so remains of a longer number would show: 1.5 comes after
  // 2,146,999,999 and must have 14 spaces before its 2.
  for (const auto& c : cases) {
    DrawGeneratorScreen(console, PulseDescription{c.microseconds, c.microseconds, 1});
    // The number has 15 cells, columns 4 to 18. 1,000,000,000,000 takes 17 characters and its mark
    // one more, so the last three fall where the unit starts at column 19.
    EXPECT_TRUE(CellsAre(console.screen(), 6, 4, c.shown, colour::LightGrey, colour::Blue))
        << c.microseconds;
    EXPECT_TRUE(CellsAre(console.screen(), 7, 4, c.shown, colour::LightGrey, colour::Blue))
        << c.microseconds;
  }
}

TEST_F(GeneratorScreen, ShowsThePortInThePlainNumberFormat) {
  for (int port = 1; port <= 4; ++port) {
    DrawGeneratorScreen(console, PulseDescription{1000, 500, port});
    // The number has a space in front and one behind: port 4 fills columns 17 to 19 with " 4 ".
    EXPECT_TRUE(CellsAre(console.screen(), 8, 17, " " + std::to_string(port) + " ",
                         colour::LightGrey, colour::Blue));
  }
}

}  // namespace
}  // namespace pyx
