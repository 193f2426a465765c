#pragma once
// The main screen: the desktop pattern, the menu bar with its hot letters, the mode indicator,
// and the logo window under the "≡" entry.

#include "platform/pc/console.h"

namespace pyx {

// Draws the whole screen and leaves the cursor hidden.
void DrawMainScreen(Console& console);
// Row 1, columns 70-80: "menu" in bright white on green between light grey blanks.
void DrawMenuIndicator(Console& console);
void OpenLogoWindow(Console& console);
void CloseLogoWindow(Console& console);

}  // namespace pyx
