#pragma once
// Draws the 80 x 25 cell buffer at the top left of the curses screen, sending only the cells
// that changed since the last time, and the notice shown while the terminal is too small.

#include <array>
#include <optional>

#include "platform/pc/screen_buffer.h"
#include "platform/terminal/cell_style.h"

namespace pyx {

class ScreenRenderer {
 public:
  // Sets up the colour pairs; curses must be running. unicode: the cells are drawn as their
  // Unicode glyphs; otherwise in the terminal's line-drawing set and ASCII (NarrowGlyphFor).
  void Start(bool unicode);
  // Draws the cells that differ from what was drawn last; everyCell repaints the whole
  // terminal (after a stop, a resize, or anything else that may have spoilt it).
  void Draw(const ScreenBuffer& screen, const CursorState& cursor, bool everyCell);
  // Replaces everything with the centred size notice.
  void DrawSizeNotice(int columns, int rows);

 private:
  void DrawCell(int row, int column, const Cell& cell);
  void PlaceCursor(const CursorState& cursor);

  bool unicode_ = true;
  ColourDepth depth_ = ColourDepth::None;
  std::array<Cell, kScreenRows * kScreenColumns> drawn_{};
  bool drawnValid_ = false;
  std::optional<int> cursorMode_;  // what curs_set was last given
};

}  // namespace pyx
