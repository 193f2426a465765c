#pragma once
// Screens laid out as tables: a text at its row and column, and a window's place.

#include <optional>
#include <string_view>

#include "platform/pc/console.h"

namespace pyx {

struct PlacedText {
  int row;
  int column;
  std::string_view text;  // as it reads (UTF-8); printed in PC codes
  std::optional<int> foreground = std::nullopt;  // on the background in force; none: as it is
};

struct WindowPlace {
  int top, left, width, height;
};

// Locates the text's place and prints it in its foreground (or the current colours), with or
// without a line end.
void PrintAt(Console& console, const PlacedText& placed, bool lineEnd = false);

}  // namespace pyx
