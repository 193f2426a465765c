/*
 * Writes characters in the current colours into a cell buffer, which reaches the display only
 * through Flush. Printing goes through PutCharacter, which advances the column, and LineEnd, which
 * moves down or scrolls. After a full row the column rests at 81, and the wrap waits for the next
 * character or line end.
 */
#include "platform/pc/console.h"

#include "platform/services/error_code.h"

namespace pyx {

void Console::Colour(std::optional<int> foreground, std::optional<int> background) {
  // Both checks come before either assignment, so a rejected value leaves both colours as they
  // were.
  if (foreground) RequireRange(*foreground, 0, 31, "foreground colour");
  if (background) RequireRange(*background, 0, 15, "background colour");
  if (foreground) foreground_ = *foreground;
  if (background) background_ = *background;
}

void Console::Locate(std::optional<int> row, std::optional<int> column, std::optional<int> cursor,
                     std::optional<int> start, std::optional<int> stop) {
  if (row) RequireRange(*row, 1, kScreenRows, "row");
  if (column) RequireRange(*column, 1, kScreenColumns, "column");
  if (cursor) RequireRange(*cursor, 0, 1, "cursor");
  if (start) RequireRange(*start, 0, 31, "cursor start line");
  if (stop) {
    if (!start) throw ErrorCode(error::kIllegalFunctionCall, "cursor stop line without start");
    RequireRange(*stop, 0, 31, "cursor stop line");
  }
  if (row) cursor_.row = *row;
  if (column) {
    cursor_.column = *column;
  } else if (row && cursor_.column > kScreenColumns) {
    // A cursor waiting at 81 would wrap off the row just chosen, so it goes to column 1 instead.
    cursor_.column = 1;
  }
  if (cursor) cursor_.visible = (*cursor == 1);
  if (start) {
    cursor_.startLine = *start;
    cursor_.stopLine = stop ? *stop : *start;
  }
}

void Console::ClearScreen() {
  // The blank cells take the current colours; the cursor goes home but keeps its visibility and
  // shape.
  const uint8_t attribute = MakeAttribute(foreground_, background_);
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column)
      screen_.at(row, column) = Cell{' ', attribute};
  cursor_.row = 1;
  cursor_.column = 1;
}

void Console::Print(std::string_view text) { PutItem(text); }

void Console::PrintLine(std::string_view text) {
  PutItem(text);
  LineEnd();
}

void Console::PrintNumber(long long value, bool lineEnd) {
  std::string text = value < 0 ? "-" : " ";
  // Built from the magnitude digit by digit so that the most negative value prints too.
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  text += std::to_string(magnitude);
  text += ' ';
  // Sign, digits and blank go out as one item, so a number is never split over two rows.
  PutItem(text);
  if (lineEnd) LineEnd();
}

void Console::Tab(int column) {
  RequireRange(column, 1, kScreenColumns, "tab column");
  // From column 10, Tab(5) ends at column 5 of the next row, while Tab(10) prints nothing.
  if (cursor_.column > column) LineEnd();
  while (cursor_.column < column) PutCharacter(' ');
}

void Console::Spaces(int count) {
  RequireRange(count, 0, 32767, "spaces");
  for (int i = 0; i < count; ++i) PutCharacter(' ');
}

int Console::CursorRow() const {
  if (cursor_.column <= kScreenColumns) return cursor_.row;
  return cursor_.row >= kScreenRows - 1 ? kScreenRows - 1 : cursor_.row + 1;
}

int Console::CursorColumn() const { return cursor_.column <= kScreenColumns ? cursor_.column : 1; }

void Console::Flush() {
  // The cursor is compared as well, because moving or hiding it does not change the buffer's
  // version.
  if (shownVersion_ == screen_.version() && shownCursor_ == cursor_) return;
  display_.Show(screen_, cursor_);
  shownVersion_ = screen_.version();
  shownCursor_ = cursor_;
}

void Console::PutItem(std::string_view text) {
  // At column 71 the rest is 10, so 11 characters start on a new row. From column 1 a longer text
  // simply wraps.
  const int rest = kScreenColumns + 1 - cursor_.column;
  if (static_cast<int>(text.size()) > rest && cursor_.column != 1) LineEnd();
  for (char character : text) PutCharacter(static_cast<uint8_t>(character));
}

void Console::PutCharacter(uint8_t character) {
  // Wrapping before the write, not after it, lets column 80 of row 24 be filled without scrolling.
  if (cursor_.column > kScreenColumns) LineEnd();
  screen_.at(cursor_.row, cursor_.column) = Cell{character, MakeAttribute(foreground_, background_)};
  ++cursor_.column;
}

void Console::LineEnd() {
  cursor_.column = 1;
  // Row 25 fails this test like row 24, so a line end there scrolls the rows above and leaves the
  // cursor on row 24.
  if (cursor_.row < kScreenRows - 1) {
    ++cursor_.row;
    return;
  }
  // Rows 1-24 scroll; row 25 stays where it is.
  for (int row = 1; row < kScreenRows - 1; ++row)
    for (int column = 1; column <= kScreenColumns; ++column)
      screen_.at(row, column) = screen_.at(row + 1, column);
  const uint8_t attribute = MakeAttribute(foreground_, background_);
  for (int column = 1; column <= kScreenColumns; ++column)
    screen_.at(kScreenRows - 1, column) = Cell{' ', attribute};
  cursor_.row = kScreenRows - 1;
}

}  // namespace pyx
