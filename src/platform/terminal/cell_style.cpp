#include "platform/terminal/cell_style.h"

#include <curses.h>

namespace pyx {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, light grey) in curses' own.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

}  // namespace

ColourDepth ColourDepthFor(int colours, int colourPairs) {
  if (colours >= 16 && colourPairs >= ColourPairsNeeded(ColourDepth::Sixteen))
    return ColourDepth::Sixteen;
  if (colours >= 8 && colourPairs >= ColourPairsNeeded(ColourDepth::Eight))
    return ColourDepth::Eight;
  return ColourDepth::None;
}

int ColourPairsNeeded(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Sixteen: return 128;
    case ColourDepth::Eight: return 64;
    case ColourDepth::None: return 0;
  }
  return 0;
}

CellStyle StyleOf(uint8_t attribute, ColourDepth depth) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const int base = foreground & 0x07;
  const bool bright = (foreground & 0x08) != 0;
  CellStyle style;
  style.blink = (attribute & 0x80) != 0;
  if (depth == ColourDepth::None) {
    style.bold = bright;
    style.reverse = background != 0;
    return style;
  }
  style.foreground = static_cast<short>(kCursesColour[base] + (bright && depth == ColourDepth::Sixteen ? 8 : 0));
  style.background = kCursesColour[background];
  style.bold = bright && depth == ColourDepth::Eight;
  // Light grey on black, the terminal's usual colours, is pair 0 (set by
  // assume_default_colors), so eight colours fit the 64 pairs of an eight-colour terminal.
  style.pair = static_cast<short>(background * 8 + (base ^ 7) +
                                  (bright && depth == ColourDepth::Sixteen ? 64 : 0));
  return style;
}

}  // namespace pyx
