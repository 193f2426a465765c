#pragma once
// The generator screen: the pulse train's diagram, the description and the generator's keys.

#include "pulse_train/pulse_description.h"
#include "platform/pc/console.h"

namespace pyx {

// Clears the screen in 15 on 1 and draws everything but the prompt "Press any key or Esc".
// Both programs draw it: pyx before the hand-over, tocsa.com as its own screen.
void DrawGeneratorScreen(Console& console, const PulseDescription& description);

}  // namespace pyx
