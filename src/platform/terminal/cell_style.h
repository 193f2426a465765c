#pragma once
// How a PC attribute shows on a curses terminal: colour numbers, the colour pair to use, and
// the bold and blink attributes.

#include <cstdint>

#include "platform/pc/screen_buffer.h"

namespace pyx {

// What the terminal offers, from COLORS and COLOR_PAIRS.
enum class ColourDepth {
  Sixteen,  // bright foregrounds as colours 8-15
  Eight,    // bright foregrounds as bold
  None,     // no colours: bright as bold, a coloured background as reverse video
};
ColourDepth ColourDepthFor(int colours, int colourPairs);

struct CellStyle {
  short foreground = 0;  // curses colour numbers
  short background = 0;
  short pair = 0;  // the colour pair holding foreground on background (0: light grey on black)
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// Foreground mod 16 and background mod 8 as the PC shows them, in curses' colour order (PC
// blue is curses blue, PC brown is curses yellow, ...); bit 7 blinks.
CellStyle StyleOf(uint8_t attribute, ColourDepth depth);

// The number of colour pairs StyleOf hands out, pair 0 included.
int ColourPairsNeeded(ColourDepth depth);

}  // namespace pyx
