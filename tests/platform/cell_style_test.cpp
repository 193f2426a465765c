// How PC attributes show on curses terminals of sixteen, eight and no colours, and the notice
// of a terminal that is too small.

#include "platform/terminal/cell_style.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/pc/pc_colours.h"
#include "platform/terminal/size_notice.h"

namespace pyx {
namespace {

using namespace colour;

// One row: the colours, the depth and the style they should give. A bright background is expected
// as its plain colour, LightGreen as COLOR_GREEN, because the top bit of a PC attribute is blink.
struct StyleCase {
  int foreground, background;  // as given to colour: 0-31 and 0-15
  ColourDepth depth;
  short cursesForeground, cursesBackground;
  bool bold, blink, reverse;
};

// The PC and curses number their colours differently: blue is 1 on the PC and 4 in curses, red the
// other way round, and brown and cyan trade places too.
TEST(CellStyle, PcColoursShowAsTheirCursesColours) {
  const StyleCase cases[] = {
      {Blue, LightGrey, ColourDepth::Sixteen, COLOR_BLUE, COLOR_WHITE, false, false, false},
      {Brown, Black, ColourDepth::Sixteen, COLOR_YELLOW, COLOR_BLACK, false, false, false},
      {Red, Cyan, ColourDepth::Sixteen, COLOR_RED, COLOR_CYAN, false, false, false},
      {Magenta, Green, ColourDepth::Sixteen, COLOR_MAGENTA, COLOR_GREEN, false, false, false},
      {Yellow, Blue, ColourDepth::Sixteen, COLOR_YELLOW + 8, COLOR_BLUE, false, false, false},
      {White, LightGreen, ColourDepth::Sixteen, COLOR_WHITE + 8, COLOR_GREEN, false, false, false},
      {LightRed, LightGrey + 8, ColourDepth::Sixteen, COLOR_RED + 8, COLOR_WHITE, false, false, false},
      {DarkGrey, Black, ColourDepth::Sixteen, COLOR_BLACK + 8, COLOR_BLACK, false, false, false},
      {Blink + LightGrey, Blue, ColourDepth::Sixteen, COLOR_WHITE, COLOR_BLUE, false, true, false},
      {Blink + White, Red, ColourDepth::Sixteen, COLOR_WHITE + 8, COLOR_RED, false, true, false},
      // Fewer than sixteen colours: bright foregrounds are bold.
      {White, Green, ColourDepth::Eight, COLOR_WHITE, COLOR_GREEN, true, false, false},
      {LightBlue, Black, ColourDepth::Eight, COLOR_BLUE, COLOR_BLACK, true, false, false},
      {Blue, LightGrey, ColourDepth::Eight, COLOR_BLUE, COLOR_WHITE, false, false, false},
      {Blink + Yellow, Black, ColourDepth::Eight, COLOR_YELLOW, COLOR_BLACK, true, true, false},
      // No colours: bright is bold, a coloured background reverse video.
      {White, Black, ColourDepth::None, 0, 0, true, false, false},
      {Blue, LightGrey, ColourDepth::None, 0, 0, false, false, true},
  };
  for (const StyleCase& c : cases) {
    const CellStyle style = StyleOf(MakeAttribute(c.foreground, c.background), c.depth);
    SCOPED_TRACE(testing::Message() << "colour " << c.foreground << ", " << c.background
                                    << " at depth " << static_cast<int>(c.depth));
    // At sixteen colours brightness is in the number, so Yellow gives COLOR_YELLOW + 8, or 11; at
    // eight it moves to bold and the number stays 3.
    EXPECT_EQ(style.foreground, c.cursesForeground);
    EXPECT_EQ(style.background, c.cursesBackground);
    EXPECT_EQ(style.bold, c.bold);
    EXPECT_EQ(style.blink, c.blink);
    EXPECT_EQ(style.reverse, c.reverse);
  }
}

// Walks the 256 attribute bytes at both colour depths. Blink takes no pair, so sixteen colours
// make 16 by 8 = 128 combinations and eight make 8 by 8 = 64.
TEST(CellStyle, EveryColourCombinationHasAPairOfItsOwnWithinTheTerminalsPairs) {
  for (ColourDepth depth : {ColourDepth::Sixteen, ColourDepth::Eight}) {
    std::set<std::pair<short, short>> seen;
    for (int attribute = 0; attribute < 256; ++attribute) {
      const CellStyle style = StyleOf(static_cast<uint8_t>(attribute), depth);
      EXPECT_GE(style.pair, 0);
      EXPECT_LT(style.pair, ColourPairsNeeded(depth));
      // Packs both colours into one number, 11 on 4 giving 180. The set drops repeats, such as two
      // attributes that differ in blink alone.
      seen.insert({style.pair, static_cast<short>(style.foreground * 16 + style.background)});
    }
    // A pair stands for one combination only.
    std::set<short> pairs;
    for (const auto& [pair, colours] : seen) EXPECT_TRUE(pairs.insert(pair).second) << pair;
    // With the range check above, this count means that no pair number goes unused.
    EXPECT_EQ(static_cast<int>(pairs.size()), ColourPairsNeeded(depth));
  }
  // Pair 0 is the terminal's usual light grey on black.
  EXPECT_EQ(StyleOf(MakeAttribute(LightGrey, Black), ColourDepth::Sixteen).pair, 0);
  // Curses keeps pair 0 for the terminal's own colours, so the same combination must land there at
  // either depth.
  EXPECT_EQ(StyleOf(MakeAttribute(LightGrey, Black), ColourDepth::Eight).pair, 0);
}

// Colours and pairs must both suffice, or the depth drops: 16 colours with 64 pairs count as
// eight, and 8 colours with 63 pairs, one short of 8 by 8, as none.
TEST(CellStyle, TheDepthFollowsColoursAndPairs) {
  EXPECT_EQ(ColourDepthFor(256, 65536), ColourDepth::Sixteen);
  EXPECT_EQ(ColourDepthFor(16, 256), ColourDepth::Sixteen);
  EXPECT_EQ(ColourDepthFor(16, 64), ColourDepth::Eight);
  EXPECT_EQ(ColourDepthFor(8, 64), ColourDepth::Eight);
  EXPECT_EQ(ColourDepthFor(8, 63), ColourDepth::None);
  EXPECT_EQ(ColourDepthFor(0, 0), ColourDepth::None);
}

// The row is (rows - 1) / 2 and the column half of what the text leaves free: 22 characters on 60
// columns give (60 - 22) / 2 = 19. The × counts as one character, though it is two bytes in UTF-8.
// On 10 columns the text is too wide and starts at column 0.
TEST(SizeNotice, SaysWhatIsNeededCentredOnTheSmallTerminal) {
  const struct {
    int columns, rows;
    bool tooSmall;
    const char* text;
    int row, column;
  } cases[] = {
      {60, 20, true, "need 80×25, have 60×20", 9, 19},
      {79, 25, true, "need 80×25, have 79×25", 12, 28},
      {80, 24, true, "need 80×25, have 80×24", 11, 29},
      {10, 3, true, "need 80×25, have 10×3", 1, 0},
      {80, 25, false, "need 80×25, have 80×25", 12, 29},
      {132, 50, false, "need 80×25, have 132×50", 24, 54},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TooSmall(c.columns, c.rows), c.tooSmall) << c.columns << "x" << c.rows;
    const SizeNotice notice = SizeNoticeFor(c.columns, c.rows);
    EXPECT_EQ(notice.text, c.text);
    EXPECT_EQ(notice.row, c.row) << c.text;
    EXPECT_EQ(notice.column, c.column) << c.text;
  }
}

}  // namespace
}  // namespace pyx
