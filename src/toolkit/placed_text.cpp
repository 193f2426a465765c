/*
 * Places one text on the console, setting its colour before printing it in PC codes.
 */
#include "toolkit/placed_text.h"

#include "platform/pc/code_page.h"

namespace pyx {

void PrintAt(Console& console, const PlacedText& placed, bool lineEnd) {
  // Tests presence, not value, so colour 0 is applied too; nothing here restores the old colour.
  if (placed.foreground) console.Colour(*placed.foreground);
  console.Locate(placed.row, placed.column);
  if (lineEnd) {
    console.PrintLine(PcText(placed.text));
  } else {
    console.Print(PcText(placed.text));
  }
}

}  // namespace pyx
