#include "platform/terminal/screen_renderer.h"

#include <curses.h>

#include "platform/pc/code_page.h"
#include "platform/terminal/narrow_glyphs.h"
#include "platform/terminal/size_notice.h"

namespace pyx {
namespace {

// Outside UTF-8 each "×" (one column) is an x.
std::string AsciiTimes(const std::string& utf8) {
  const std::string times = "×";
  std::string ascii;
  for (size_t at = 0; at < utf8.size();) {
    if (utf8.compare(at, times.size(), times) == 0) {
      ascii += 'x';
      at += times.size();
    } else {
      ascii += utf8[at++];
    }
  }
  return ascii;
}

}  // namespace

void ScreenRenderer::Start(bool unicode) {
  unicode_ = unicode;
  if (has_colors() && start_color() == OK) {
    depth_ = ColourDepthFor(COLORS, COLOR_PAIRS);
    if (depth_ != ColourDepth::None) {
      assume_default_colors(COLOR_WHITE, COLOR_BLACK);
      for (int attribute = 0; attribute < 0x80; ++attribute) {
        CellStyle style = StyleOf(static_cast<uint8_t>(attribute), depth_);
        if (style.pair != 0) init_pair(style.pair, style.foreground, style.background);
      }
    }
  }
  drawnValid_ = false;
  cursorMode_.reset();
}

void ScreenRenderer::DrawCell(int row, int column, const Cell& cell) {
  const CellStyle style = StyleOf(cell.attribute, depth_);
  attr_t attributes = A_NORMAL;
  if (style.bold) attributes |= A_BOLD;
  if (style.blink) attributes |= A_BLINK;
  if (style.reverse) attributes |= A_REVERSE;
  if (!unicode_) {
    const NarrowGlyph narrow = NarrowGlyphFor(cell.character);
    const chtype character = narrow.lineDrawing
                                 ? NCURSES_ACS(narrow.character)
                                 : static_cast<chtype>(static_cast<unsigned char>(narrow.character));
    mvaddch(row - 1, column - 1, character | attributes | COLOR_PAIR(style.pair));
    return;
  }
  // The PC shows code 0 as a blank.
  wchar_t glyph[2] = {static_cast<wchar_t>(cell.character == 0 ? U' '
                                                                : PcCharacterToUnicode(cell.character)),
                      L'\0'};
  cchar_t shown;
  setcchar(&shown, glyph, attributes, style.pair, nullptr);
  // Writing the bottom right cell reports ERR because the cursor cannot move on; it is drawn.
  mvadd_wch(row - 1, column - 1, &shown);
}

void ScreenRenderer::PlaceCursor(const CursorState& cursor) {
  // A cursor of three scan lines or more is the PC's block; curses' "very visible" is closest.
  int mode = 0;
  if (cursor.visible)
    mode = (cursor.stopLine < cursor.startLine || cursor.stopLine - cursor.startLine >= 3) ? 2 : 1;
  if (cursorMode_ != mode) {
    curs_set(mode);
    cursorMode_ = mode;
  }
  // Waiting past the row end (column 81), the cursor shows in the last column.
  const int column = cursor.column > kScreenColumns ? kScreenColumns : cursor.column;
  move(cursor.row - 1, column - 1);
}

void ScreenRenderer::Draw(const ScreenBuffer& screen, const CursorState& cursor, bool everyCell) {
  if (everyCell || !drawnValid_) {
    attrset(A_NORMAL);
    erase();
    clearok(curscr, TRUE);
    cursorMode_.reset();
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = screen.at(row, column);
      Cell& drawn = drawn_[static_cast<size_t>((row - 1) * kScreenColumns + column - 1)];
      if (drawnValid_ && !everyCell && drawn == cell) continue;
      DrawCell(row, column, cell);
      drawn = cell;
    }
  }
  drawnValid_ = true;
  PlaceCursor(cursor);
  refresh();
}

void ScreenRenderer::DrawSizeNotice(int columns, int rows) {
  SizeNotice notice = SizeNoticeFor(columns, rows);
  if (!unicode_) notice.text = AsciiTimes(notice.text);
  attrset(A_NORMAL);
  erase();
  mvaddstr(notice.row, notice.column, notice.text.c_str());
  curs_set(0);
  cursorMode_ = 0;
  clearok(curscr, TRUE);
  refresh();
  // Whatever shows after the notice is drawn afresh.
  drawnValid_ = false;
}

}  // namespace pyx
