#pragma once
// The PC text console: colour, locate, clear, print, tab, spaces and the cursor, on the cell buffer.

#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/display.h"
#include "platform/pc/screen_buffer.h"

namespace pyx {

class Console {
 public:
  explicit Console(Display& display) : display_(display) {}

  // Either value may be left out and keeps its own. Foreground 0-31, background 0-15.
  void Colour(std::optional<int> foreground, std::optional<int> background = std::nullopt);
  // Row 1-25, column 1-80, cursor 0 (hidden) or 1 (shown), cursor shape from start to stop
  // line (0-31, stop defaults to start and is only given with start). All are checked first.
  void Locate(std::optional<int> row, std::optional<int> column = std::nullopt,
              std::optional<int> cursor = std::nullopt, std::optional<int> start = std::nullopt,
              std::optional<int> stop = std::nullopt);
  void ClearScreen();

  void Print(std::string_view text);      // no line end
  void PrintLine(std::string_view text);  // with line end
  // A number as its sign place (blank or "-"), its digits and one blank: 1 prints " 1 ".
  void PrintNumber(long long value, bool lineEnd = false);
  void Tab(int column);
  void Spaces(int count);

  // Where the next character goes; a cursor waiting past column 80 reads as column 1 of the
  // row a line end would leave it on.
  int CursorRow() const;
  int CursorColumn() const;

  int foreground() const { return foreground_; }
  int background() const { return background_; }
  const ScreenBuffer& screen() const { return screen_; }
  const CursorState& cursor() const { return cursor_; }

  // Hands the buffer to the display when something changed since the last time.
  void Flush();
  // Forgets what the display was last given, so the next Flush shows everything again.
  void Invalidate() { shownVersion_ = ~uint64_t{0}; }

 private:
  void PutItem(std::string_view text);
  void PutCharacter(uint8_t character);
  void LineEnd();

  Display& display_;
  ScreenBuffer screen_;
  CursorState cursor_;
  int foreground_ = 7;
  int background_ = 0;
  uint64_t shownVersion_ = ~uint64_t{0};
  std::optional<CursorState> shownCursor_;
};

}  // namespace pyx
