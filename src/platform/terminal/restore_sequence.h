#pragma once
// The bytes that give this terminal back: attributes reset, cursor shown, alternate screen
// left. Looked up in terminfo while curses runs, for the crash handler, which can no longer.

#include <string>

namespace pyx {

std::string RestoreSequence();
// Shows the cursor. Sent again after the alternate screen is left: a terminal that saved the
// cursor's visibility on entering it would otherwise bring back the hidden cursor of the
// program before (pyx hides it before it hands over to the generator).
std::string CursorShownSequence();

}  // namespace pyx
