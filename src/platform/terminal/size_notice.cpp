#include "platform/terminal/size_notice.h"

#include <algorithm>

namespace pyx {

bool TooSmall(int columns, int rows) { return columns < kNeededColumns || rows < kNeededRows; }

SizeNotice SizeNoticeFor(int columns, int rows) {
  SizeNotice notice;
  notice.text = "need " + std::to_string(kNeededColumns) + "×" + std::to_string(kNeededRows) +
                ", have " + std::to_string(columns) + "×" + std::to_string(rows);
  // Every character but the two "×" (two bytes each in UTF-8) takes one byte and one column.
  const int width = static_cast<int>(notice.text.size()) - 2;
  notice.row = std::max(0, (rows - 1) / 2);
  notice.column = std::max(0, (columns - width) / 2);
  return notice;
}

}  // namespace pyx
