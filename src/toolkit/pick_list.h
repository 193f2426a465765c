#pragma once
// The pull-down list: a run of a menu's item texts inside a window just drawn, a highlight
// moved with Up and Down, items picked by Enter or their hot character.

#include <span>
#include <string_view>

#include "platform/pc/context.h"
#include "toolkit/hand_back.h"

namespace pyx {

// Shows entries skipCount + 1 to skipCount + countOrChoice of menuItems as items 1 to count,
// item j on row topRow + j from column leftColumn + 1, and waits for the user. Hands back in
// countOrChoice the item picked (1 to count), kPickedEsc, kPickedLeft or kPickedRight. The list
// stays on the screen and the colour is left at black on light green (the highlight). A list
// that is empty, longer than 10 items or past the table's end is a subscript error (code 9).
void PickFromList(Context& context, int topRow, int leftColumn,
                  std::span<const std::string_view> menuItems, int skipCount, int& countOrChoice);

}  // namespace pyx
