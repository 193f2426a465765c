/*
 * Builds the expected main screen from tables of painted text and compares a cell buffer with it.
 * ExpectedMenuScreen paints in layers, each over the one before: the desktop pattern, the menu
 * bar, the window's frame, then its items, the highlighted one on another background. BufferShows
 * walks the finished picture, skips the cells marked as not checked and describes the first
 * mismatches. Rows and columns count from 1 in the tables and from 0 in the ExpectedScreen array.
 */
#include <gtest/gtest.h>

#include "support/menu_pictures.h"

#include <sstream>
#include <vector>

#include "platform/pc/code_page.h"
#include "support/screen_check.h"

namespace pyx::test {
namespace {

// A run of cells from (row, column): text in foreground on background as shown.
struct Paint {
  int row, column;
  const char* text;
  int foreground, background;
};
constexpr int kFree = -1;  // as foreground: cells not checked

// The pieces cover row 1 without a gap: "escribe" starts at column 9 and takes seven cells, so the
// next piece starts at 16. A text that changes length moves the start of every piece after it. In
// the Scan title the c has colour 4, not the S.
const std::vector<Paint> kMenuBar = {
    {1, 1, " ", 1, 7},          {1, 2, "≡", 4, 7},          {1, 3, "     ", 1, 7},
    {1, 8, "D", 4, 7},          {1, 9, "escribe", 0, 7},    {1, 16, "       ", 1, 7},
    {1, 23, "W", 4, 7},         {1, 24, "orkout", 0, 7},    {1, 30, "       ", 1, 7},
    {1, 37, "S", 0, 7},         {1, 38, "c", 4, 7},         {1, 39, "an port(s)", 0, 7},
    {1, 49, "       ", 1, 7},   {1, 56, "E", 4, 7},         {1, 57, "xit Dos", 0, 7},
    {1, 64, "      ", 1, 7},    {1, 70, "   ", 1, 7},       {1, 73, "menu", 15, 2},
    {1, 77, "    ", 1, 7},
};
// The shadow starts one row below the top edge and two columns right of the left edge: the window
// spans columns 1 to 23, its shadow runs down column 24 and along row 7 from column 3.
const std::vector<Paint> kLogoWindow = {
    {2, 1, "╔═════════════════════╗", 0, 7},
    {3, 1, "║      ", 0, 7}, {3, 8, "PYX  v2.0", 15, 7}, {3, 17, "      ║", 0, 7}, {3, 24, "░", 7, 0},
    {4, 1, "║", 0, 7}, {4, 2, "Square Wave Generator", 15, 7}, {4, 23, "║", 0, 7}, {4, 24, "░", 7, 0},
    {5, 1, "║", 0, 7}, {5, 2, "                     ", kFree, 0}, {5, 23, "║", 0, 7}, {5, 24, "░", 7, 0},
    {6, 1, "╚═════════════════════╝", 0, 7}, {6, 24, "░", 7, 0},
    {7, 3, "░░░░░░░░░░░░░░░░░░░░░░", 7, 0},
};
// The frame leaves its inside unpainted. The item text has to fill it exactly, or the desktop
// pattern shows through: here columns 9 to 26, the 18 cells of " Describe a pulse ".
const std::vector<Paint> kDescribeFrame = {
    {2, 8, "╔══════════════════╗", 10, 7},
    {3, 8, "║", 10, 7}, {3, 27, "║", 10, 7}, {3, 28, "░", 7, 0},
    {4, 8, "╚══════════════════╝", 10, 7}, {4, 28, "░", 7, 0},
    {5, 10, "░░░░░░░░░░░░░░░░░░░", 7, 0},
};
const std::vector<Paint> kWorkoutFrame = {
    {2, 19, "╔════════════════╗", 10, 7},
    {3, 19, "║", 10, 7}, {3, 36, "║", 10, 7}, {3, 37, "░", 7, 0},
    {4, 19, "║", 10, 7}, {4, 36, "║", 10, 7}, {4, 37, "░", 7, 0},
    {5, 19, "║", 10, 7}, {5, 36, "║", 10, 7}, {5, 37, "░", 7, 0},
    {6, 19, "║", 10, 7}, {6, 36, "║", 10, 7}, {6, 37, "░", 7, 0},
    {7, 19, "╚════════════════╝", 10, 7}, {7, 37, "░", 7, 0},
    {8, 21, "░░░░░░░░░░░░░░░░░", 7, 0},
};
const std::vector<Paint> kScanFrame = {
    {2, 32, "╔═══════════════════════════╗", 10, 7},
    {3, 32, "║", 10, 7}, {3, 60, "║", 10, 7}, {3, 61, "░", 7, 0},
    {4, 32, "╚═══════════════════════════╝", 10, 7}, {4, 61, "░", 7, 0},
    {5, 34, "░░░░░░░░░░░░░░░░░░░░░░░░░░░░", 7, 0},
};
const std::vector<Paint> kExitFrame = {
    {2, 52, "╔══════════════╗", 10, 7},
    {3, 52, "║", 10, 7}, {3, 67, "║", 10, 7}, {3, 68, "░", 7, 0},
    {4, 52, "╚══════════════╝", 10, 7}, {4, 68, "░", 7, 0},
    {5, 54, "░░░░░░░░░░░░░░░", 7, 0},
};

// The items of a pull-down: where the first one starts and the texts, one row each.
struct Items {
  int row, column;
  std::vector<const char*> texts;
};
// Each text starts one column right of its frame's left edge and is as wide as the inside, so the
// highlight reaches from border to border. Views without a pull-down get no texts, and nothing is
// painted for them.
Items ItemsOf(MenuShown shown) {
  switch (shown) {
    case MenuShown::Describe: return {3, 9, {" Describe a pulse "}};
    case MenuShown::Workout:
      return {3, 20, {" 1# Serial Port ", " 2# Serial Port ", " 3# Serial Port ", " 4# Serial Port "}};
    case MenuShown::Scan: return {3, 33, {" Scan  ports,  if available"}};
    case MenuShown::Exit: return {3, 53, {" Exit Program "}};
    default: return {0, 0, {}};
  }
}

// Splits the text into characters, as one screen cell holds one character, not one byte. The lead
// byte gives the length: "║" is E2 95 91, and 0xE2 means three bytes. The text must be whole,
// valid UTF-8.
std::vector<std::string> Glyphs(const char* utf8) {
  std::vector<std::string> glyphs;
  for (const char* p = utf8; *p;) {
    const unsigned char lead = static_cast<unsigned char>(*p);
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    glyphs.emplace_back(p, length);
    p += length;
  }
  return glyphs;
}

// Paints over what earlier layers left in the cells. There is no bounds check, so a piece has to
// fit on the screen from its start to its last character.
void Apply(ExpectedScreen& screen, const Paint& paint) {
  int column = paint.column;
  for (const std::string& glyph : Glyphs(paint.text)) {
    ExpectedCell& cell = screen[paint.row - 1][column - 1];
    // The text of such a piece only sets how many cells are left out of the comparison; its
    // background is ignored.
    if (paint.foreground == kFree) cell = ExpectedCell{" ", 0, 7, false};
    else cell = ExpectedCell{glyph, paint.foreground, paint.background, true};
    ++column;
  }
}

}  // namespace

std::string MenuViewName(const MenuView& view) {
  // Indexed by the value of MenuShown, so the names must stay in the order of that enum.
  static const char* const names[] = {"desktop", "logo window", "Describe pull-down",
                                      "Workout pull-down", "Scan pull-down", "Exit pull-down",
                                      "cleared screen"};
  std::string name = names[static_cast<int>(view.shown)];
  // Items count from 1 and 0 means none: WorkoutView(2) reads "Workout pull-down on item 2".
  if (view.highlighted) name += " on item " + std::to_string(view.highlighted);
  return name;
}

ExpectedScreen ExpectedMenuScreen(const MenuView& view) {
  ExpectedScreen screen;
  if (view.shown == MenuShown::Cleared) return screen;  // blanks, light grey on black
  // The pattern goes everywhere first, so a remnant of an erased window counts as a difference.
  for (auto& row : screen)
    for (ExpectedCell& cell : row) cell = ExpectedCell{"░", 1, 7, true};
  for (const Paint& paint : kMenuBar) Apply(screen, paint);
  const std::vector<Paint>* window = nullptr;
  switch (view.shown) {
    case MenuShown::Logo: window = &kLogoWindow; break;
    case MenuShown::Describe: window = &kDescribeFrame; break;
    case MenuShown::Workout: window = &kWorkoutFrame; break;
    case MenuShown::Scan: window = &kScanFrame; break;
    case MenuShown::Exit: window = &kExitFrame; break;
    default: break;
  }
  if (window)
    for (const Paint& paint : *window) Apply(screen, paint);
  const Items items = ItemsOf(view.shown);
  for (size_t i = 0; i < items.texts.size(); ++i) {
    // With highlighted at 0 no item matches. A lit item keeps its black text and changes only the
    // background, from 7 to 2.
    const bool lit = static_cast<int>(i) + 1 == view.highlighted;
    Apply(screen, Paint{items.row + static_cast<int>(i), items.column, items.texts[i], 0,
                        lit ? 2 : 7});
  }
  return screen;
}

::testing::AssertionResult BufferShows(const ScreenBuffer& screen, const MenuView& view) {
  const ExpectedScreen expected = ExpectedMenuScreen(view);
  std::ostringstream problems;
  int bad = 0;
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      const ExpectedCell& want = expected[row - 1][column - 1];
      if (!want.checked) continue;
      const Cell& cell = screen.at(row, column);
      // The buffer keeps PC character codes while the picture is in UTF-8, so the glyph is
      // converted before the comparison.
      const uint8_t code = static_cast<uint8_t>(PcText(want.glyph)[0]);
      if (cell.character != code || cell.foreground() != want.foreground ||
          cell.background() != want.background || cell.blinks()) {
        // Only six cells are described, but the count goes on, so the message still gives the full
        // number of differences.
        if (++bad <= 6)
          problems << "\n  (" << row << "," << column << ") code " << int(cell.character) << " in "
                   << cell.foreground() << " on " << cell.background() << ", want \"" << want.glyph
                   << "\" in " << want.foreground << " on " << want.background
                   << "; row reads \"" << RowText(screen, row) << "\"";
      }
    }
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad << " cell(s) differ from the " << MenuViewName(view)
                                       << ":" << problems.str();
}

}  // namespace pyx::test
