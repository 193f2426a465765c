/*
 * Paints the home screen in layers, each over the last: the desktop pattern on all 25 rows, a
 * light grey bar across row 1, the titles on that bar, then the mode indicator. The logo window is
 * separate. It is opened and closed with one shared set of bounds, so the erase covers what the
 * draw put down.
 */
#include "shell/main_screen.h"

#include <string>

#include "platform/pc/code_page.h"
#include "platform/pc/pc_colours.h"
#include "toolkit/draw_window.h"
#include "toolkit/placed_text.h"

namespace pyx {
namespace {

// One run of letters in a single colour. A title with a hot letter is split into runs whose
// columns must follow on, as "D" at 8 and "escribe" at 9.
struct BarText {
  int column;
  const char* text;
  int foreground;
};

// The menu bar's titles, with their hot letters in red.
const BarText kMenuBar[] = {
    {2, "≡", colour::Red},
    {8, "D", colour::Red},       {9, "escribe", colour::Black},
    {23, "W", colour::Red},      {24, "orkout", colour::Black},
    {37, "S", colour::Black},    {38, "c", colour::Red},         {39, "an port(s)", colour::Black},
    {56, "E", colour::Red},      {57, "xit Dos", colour::Black},
};

constexpr PlacedText kLogoTexts[] = {
    {3, 8, "PYX  v2.0"},
    {4, 2, "Square Wave Generator"},
    {5, 4, "PYX bench team"},  // the credit line: at most 19 characters
};

// The frame takes columns 1 to 23 and rows 2 to 6, which puts the texts on interior rows 3 to 5;
// the shadow adds column 24 and row 7.
constexpr int kLogoTop = 2, kLogoLeft = 1, kLogoWidth = 19, kLogoHeight = 3;

void WriteAt(Console& console, int row, int column, const std::string& text) {
  console.Locate(row, column);
  console.Print(text);
}

}  // namespace

void DrawMainScreen(Console& console) {
  console.Colour(colour::Blue, colour::LightGrey);
  console.ClearScreen();
  const std::string pattern(80, kDesktopShade);
  for (int row = 1; row <= 25; ++row) WriteAt(console, row, 1, pattern);
  console.Locate(1, 1, 0);
  console.Colour(std::nullopt, colour::LightGrey);
  console.Print(std::string(80, ' '));
  for (const BarText& title : kMenuBar) {
    console.Colour(title.foreground, colour::LightGrey);
    WriteAt(console, 1, title.column, PcText(title.text));
  }
  DrawMenuIndicator(console);
}

void DrawMenuIndicator(Console& console) {
  console.Colour(colour::Blue, colour::LightGrey);
  // Three blanks, four letters and four blanks fill columns 70 to 80 exactly, so a change to one
  // length must be made up in another.
  WriteAt(console, 1, 70, "   ");
  console.Colour(colour::White, colour::LightGreen);
  console.Print("menu");
  console.Colour(colour::Blue, colour::LightGrey);
  console.Print("    ");
}

void OpenLogoWindow(Console& console) {
  DrawWindow(console, kLogoTop, kLogoLeft, kLogoWidth, kLogoHeight, colour::Black, kWindowDraw);
  console.Colour(colour::White, colour::LightGrey);
  for (const PlacedText& line : kLogoTexts) PrintAt(console, line);
}

void CloseLogoWindow(Console& console) {
  DrawWindow(console, kLogoTop, kLogoLeft, kLogoWidth, kLogoHeight, colour::Black, kWindowErase);
}

}  // namespace pyx
