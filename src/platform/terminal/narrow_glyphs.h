#pragma once
// How a PC character shows on a terminal whose locale is not UTF-8: the frames, shades, arrows
// and blocks in the terminal's own line-drawing set (curses' ACS), everything else as the
// nearest ASCII character, so the screens stay legible on an old console.

#include <cstdint>

namespace pyx {

struct NarrowGlyph {
  // True: character is the line-drawing key (a letter of terminfo's acsc, as curses' ACS_
  // names use them: 'q' a horizontal line, 'a' the shade, '0' the block, '+' the right arrow);
  // curses shows its own ASCII stand-in where the terminal lacks one.
  bool lineDrawing = false;
  char character = '?';
  bool operator==(const NarrowGlyph&) const = default;
};

NarrowGlyph NarrowGlyphFor(uint8_t pcCode);

}  // namespace pyx
