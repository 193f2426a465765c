#pragma once
// What a terminal smaller than the PC screen shows instead of it.

#include <string>

namespace pyx {

inline constexpr int kNeededColumns = 80;
inline constexpr int kNeededRows = 25;

struct SizeNotice {
  std::string text;  // UTF-8
  int row = 0;       // 0-based, centred
  int column = 0;
};

bool TooSmall(int columns, int rows);
// "need 80×25, have W×H", centred on a terminal of this size.
SizeNotice SizeNoticeFor(int columns, int rows);

}  // namespace pyx
