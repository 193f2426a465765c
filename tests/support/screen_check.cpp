/*
 * Turns a ScreenBuffer into UTF-8 text and checks its cells against expected text and colours.
 * Reading goes from PC codes to Unicode; checking goes the other way, turning the expected text
 * into PC codes and comparing cell by cell. IsDesktop runs the cell check on each row, and a
 * failure quotes the whole row as RowText reads it.
 */
#include <gtest/gtest.h>

#include "support/screen_check.h"

#include <sstream>

#include "platform/pc/code_page.h"
#include "support/utf8.h"

namespace pyx::test {

std::string RowText(const ScreenBuffer& screen, int row, int firstColumn, int lastColumn) {
  std::string text;
  for (int column = firstColumn; column <= lastColumn; ++column)
    AppendUtf8(text, PcCharacterToUnicode(screen.at(row, column).character));
  return text;
}

std::string ScreenText(const ScreenBuffer& screen) {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) text += RowText(screen, row) + "\n";
  return text;
}

::testing::AssertionResult CellsAre(const ScreenBuffer& screen, int row, int column,
                                    const std::string& utf8Text, int foreground, int background,
                                    bool blinks) {
  // One byte per cell from here on, so i is a column offset: "░" takes three bytes in UTF-8 but
  // one cell.
  const std::string expected = PcText(utf8Text);
  std::ostringstream problems;
  int bad = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const int c = column + static_cast<int>(i);
    // Three characters at column 79 are compared at 79 and 80; the third stops here, before at()
    // is asked for column 81.
    if (c > kScreenColumns) {
      problems << " text runs past column 80;";
      ++bad;
      break;
    }
    const Cell& cell = screen.at(row, c);
    // Plain char may be signed, so codes from 128 up must become unsigned before they are
    // compared.
    const uint8_t want = static_cast<uint8_t>(expected[i]);
    if (cell.character != want || cell.foreground() != foreground ||
        cell.background() != background || cell.blinks() != blinks) {
      // Every differing cell is counted, but only the first eight are described.
      if (++bad <= 8) {
        problems << " (" << row << "," << c << ") has code " << int(cell.character) << " in "
                 << cell.foreground() << " on " << cell.background()
                 << (cell.blinks() ? " blinking" : "") << ", want " << int(want) << ";";
      }
    }
  }
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << bad << " cell(s) differ from \"" << utf8Text << "\" in " << foreground << " on "
         << background << " at row " << row << " column " << column << ":" << problems.str()
         << "\n  row reads: \"" << RowText(screen, row) << "\"";
}

::testing::AssertionResult IsDesktop(const ScreenBuffer& screen, int top, int left, int bottom,
                                     int right) {
  for (int row = top; row <= bottom; ++row) {
    std::string pattern;
    for (int c = left; c <= right; ++c) pattern += "░";
    auto result = CellsAre(screen, row, left, pattern, 1, 7);
    if (!result) return result;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace pyx::test
