#include <gtest/gtest.h>

#pragma once
// Screens compared the way a person reads them: rows of text, and the colours of each cell.

#include <string>

#include "platform/pc/screen_buffer.h"

namespace pyx::test {

// Row text as UTF-8, the PC's glyphs for each code.
std::string RowText(const ScreenBuffer& screen, int row, int firstColumn = 1, int lastColumn = 80);
std::string ScreenText(const ScreenBuffer& screen);

// The cells from (row, column) on hold this UTF-8 text, every one in foreground on background
// (as shown: background 0-7, foreground 0-15, blink when asked). Reports each differing cell.
::testing::AssertionResult CellsAre(const ScreenBuffer& screen, int row, int column,
                                    const std::string& utf8Text, int foreground, int background,
                                    bool blinks = false);
// Every cell of the rectangle is the desktop pattern: "░" in blue on light grey.
::testing::AssertionResult IsDesktop(const ScreenBuffer& screen, int top, int left, int bottom,
                                     int right);

}  // namespace pyx::test
