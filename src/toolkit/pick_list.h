#pragma once
// The pull-down list: a run of MenuItemTable entries inside a window just drawn, a highlight
// moved with Up and Down, items picked by Enter or their hot character.

#include <array>
#include <string_view>

#include "platform/pc/context.h"

namespace pyx {

// Every item the pull-downs show; each pull-down shows a run of consecutive entries. An item is
// as long as its window's interior, so the highlight fills the row. Entries 1 and 3 to 5 are
// never shown.
inline constexpr std::array<std::string_view, 11> MenuItemTable = {
    " ",
    " Describe a pulse ",
    " ",
    " ",
    " ",
    " 1# Serial Port ",
    " 2# Serial Port ",
    " 3# Serial Port ",
    " 4# Serial Port ",
    " Scan  ports,  if available",
    " Exit Program ",
};

// The choices other than an item's number.
inline constexpr int kPickedEsc = 0;
inline constexpr int kPickedLeft = -11;
inline constexpr int kPickedRight = 11;

// Shows entries skipCount + 1 to skipCount + countOrChoice of MenuItemTable as items 1 to count,
// item j on row topRow + j from column leftColumn + 1, and waits for the user. Hands back in
// countOrChoice the item picked (1 to count), kPickedEsc, kPickedLeft or kPickedRight. The list
// stays on the screen and the colour is left at black on light green (the highlight). A list
// that is empty, longer than 10 items or past the table's end is a subscript error (code 9).
void PickFromList(Context& context, int topRow, int leftColumn, int skipCount, int& countOrChoice);

}  // namespace pyx
