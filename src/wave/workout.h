#pragma once
// Workout: a slow square wave on a port's RTS line, made by PYX itself.

#include "platform/pc/context.h"
#include "ports/port_table.h"

namespace pyx {

// Runs the Workout on port k (1-4). Never returns: it ends in RestartProgram or goes back to
// the menu loop with the Workout pull-down pending.
[[noreturn]] void Workout(Context& context, const PortTable& portTable, int port);

}  // namespace pyx
