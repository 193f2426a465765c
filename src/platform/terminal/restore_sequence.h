#pragma once
// The bytes that give this terminal back: attributes reset, cursor shown, alternate screen
// left. Looked up in terminfo while curses runs, for the crash handler, which can no longer.

#include <string>

namespace pyx {

std::string RestoreSequence();

}  // namespace pyx
