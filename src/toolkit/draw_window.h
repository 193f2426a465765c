#pragma once
// A framed window with a drop shadow, drawn on the desktop or erased back to it.

#include "platform/pc/console.h"

namespace pyx {

// The desktop pattern's character, "░" in the PC's code page.
inline constexpr char kDesktopShade = static_cast<char>(176);

inline constexpr int kWindowErase = 0;
inline constexpr int kWindowDraw = 1;

// Frame in the frame colour on light grey, interior blank light grey, shadow light grey on
// black. Any mode but 0 draws and leaves the colour at frame colour on light grey; 0 erases
// the window and its shadow with the desktop pattern and leaves blue on light grey. The cursor
// is where it was, in both modes.
void DrawWindow(Console& console, int top, int left, int width, int height, int frameColour,
                int mode);

// Row after row of the desktop pattern: "░" in blue on light grey.
void PaintDesktop(Console& console, int top, int left, int width, int height);

}  // namespace pyx
