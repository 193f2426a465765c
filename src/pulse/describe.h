#pragma once
// Describe: the pulse description form, then the parameter file and the generator screen.

#include "pulse_train/pulse_description.h"
#include "platform/pc/context.h"
#include "ports/port_table.h"

namespace pyx {

// Never returns: it ends in RestartProgram, an error report or the hand-over to the generator.
[[noreturn]] void DescribePulse(Context& context, const PortTable& portTable,
                                PulseDescription& description);

}  // namespace pyx
