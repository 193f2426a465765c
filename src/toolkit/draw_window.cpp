/*
 * Draws a window row by row from the top, or erases it by painting the desktop over the same area.
 * Width and height count the text area only: the frame and a blank on each side make it width + 4
 * columns by height + 2 rows, and the shadow adds one more of each. Drawing and erasing must agree
 * on these sizes, or remains of the window stay on the desktop.
 */
#include "toolkit/draw_window.h"

#include <string>

#include "platform/pc/pc_colours.h"

namespace pyx {
namespace {

constexpr char kTopLeft = static_cast<char>(201);      // ╔
constexpr char kHorizontal = static_cast<char>(205);   // ═
constexpr char kTopRight = static_cast<char>(187);     // ╗
constexpr char kVertical = static_cast<char>(186);     // ║
constexpr char kBottomLeft = static_cast<char>(200);   // ╚
constexpr char kBottomRight = static_cast<char>(188);  // ╝

void WriteAt(Console& console, int row, int column, const std::string& text) {
  console.Locate(row, column);
  console.Print(text);
}

}  // namespace

void PaintDesktop(Console& console, int top, int left, int width, int height) {
  console.Colour(colour::Blue, colour::LightGrey);
  const std::string pattern(width, kDesktopShade);
  for (int row = top; row < top + height; ++row) WriteAt(console, row, left, pattern);
}

void DrawWindow(Console& console, int top, int left, int width, int height, int frameColour,
                int mode) {
  const int savedRow = console.CursorRow();
  const int savedColumn = console.CursorColumn();
  if (mode == kWindowErase) {
    // A 19 by 3 window at row 2, column 1 is painted over as 24 columns by 6 rows: columns 1 to
    // 24, rows 2 to 7.
    PaintDesktop(console, top, left, width + 5, height + 3);
    console.Locate(savedRow, savedColumn);
    return;
  }
  const std::string horizontal(width + 2, kHorizontal);
  const std::string interior(width + 2, ' ');
  const int shadowColumn = left + width + 4;
  const auto frame = [&] { console.Colour(frameColour, colour::LightGrey); };
  const auto shadow = [&] { console.Colour(colour::LightGrey, colour::Black); };

  frame();
  WriteAt(console, top, left, kTopLeft + horizontal + kTopRight);
  for (int k = 1; k <= height; ++k) {
    frame();
    WriteAt(console, top + k, left, kVertical + interior + kVertical);
    shadow();
    WriteAt(console, top + k, shadowColumn, std::string(1, kDesktopShade));
  }
  frame();
  WriteAt(console, top + height + 1, left, kBottomLeft + horizontal + kBottomRight);
  shadow();
  WriteAt(console, top + height + 1, shadowColumn, std::string(1, kDesktopShade));
  // Starting two columns in, width + 3 cells end exactly at shadowColumn, which closes the corner
  // of the shadow.
  WriteAt(console, top + height + 2, left + 2, std::string(width + 3, kDesktopShade));
  frame();
  console.Locate(savedRow, savedColumn);
}

}  // namespace pyx
