#pragma once
// The one-line entry field.

#include <string>

#include "platform/pc/context.h"
#include "toolkit/hand_back.h"

namespace pyx {

// Takes a text at (row, column) with room for width - 2 characters. On return text holds what
// was typed (trimmed) for Enter, the single character kEnteredEsc for Esc, or what was typed
// followed by kEnteredUp or kEnteredDown; row and column are where the cursor stands after the
// last echo.
void EnterText(Context& context, std::string& text, int& row, int& column, int width);

}  // namespace pyx
