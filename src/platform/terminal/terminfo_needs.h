#pragma once
// What PYX needs of the terminal's terminfo entry beyond being known: a full screen is drawn by
// placing the cursor, which a terminal like TERM=dumb cannot.

namespace pyx {

// For the terminal curses runs on now.
bool CanPlaceCursor();

}  // namespace pyx
