#pragma once
// The one-line entry field.

#include <string>

#include "platform/pc/context.h"

namespace pyx {

// Takes a text at (row, column) with room for width - 2 characters. On return text holds what
// was typed (trimmed) for Enter, the single character 27 for Esc, or what was typed followed by
// 254 (Up) or 255 (Down); row and column are where the cursor stands after the last echo.
void EnterText(Context& context, std::string& text, int& row, int& column, int width);

}  // namespace pyx
