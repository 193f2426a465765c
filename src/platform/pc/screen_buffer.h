#pragma once
// The 80 x 25 text screen as the PC holds it: a code page 437 byte and an attribute per cell.

#include <array>
#include <cstdint>

namespace pyx {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// PC attribute byte: bit 7 blink, bits 6-4 background (0-7), bits 3-0 foreground (0-15).
struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;

  int foreground() const { return attribute & 0x0F; }
  int background() const { return (attribute >> 4) & 0x07; }
  bool blinks() const { return (attribute & 0x80) != 0; }
  bool operator==(const Cell&) const = default;
};

// The attribute that colour (foreground 0-31, background 0-15) gives to later output.
constexpr uint8_t MakeAttribute(int foreground, int background) {
  return static_cast<uint8_t>(((foreground & 0x10) ? 0x80 : 0) | ((background & 0x07) << 4) |
                              (foreground & 0x0F));
}

struct CursorState {
  int row = 1;         // 1-25
  int column = 1;      // 1-80 on screen; 81 while waiting past the row end
  bool visible = false;
  int startLine = 0;   // cursor shape, scan lines 0-31
  int stopLine = 0;
  bool operator==(const CursorState&) const = default;
};

class ScreenBuffer {
 public:
  ScreenBuffer() { cells_.fill(Cell{}); }

  // Rows and columns are 1-based, as everywhere in PYX.
  const Cell& at(int row, int column) const { return cells_[Index(row, column)]; }
  Cell& at(int row, int column) {
    ++version_;
    return cells_[Index(row, column)];
  }
  // Bumped on every change, so a display can tell cheaply whether it must redraw.
  uint64_t version() const { return version_; }
  void touch() { ++version_; }

 private:
  static int Index(int row, int column) { return (row - 1) * kScreenColumns + (column - 1); }
  std::array<Cell, kScreenRows * kScreenColumns> cells_{};
  uint64_t version_ = 0;
};

}  // namespace pyx
