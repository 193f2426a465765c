#pragma once
// The start-up sequence that begins every run: port discovery and the main screen.

#include "platform/pc/context.h"
#include "ports/port_table.h"
#include "shell/run_state.h"

namespace pyx {

// Steps 2 and 3 of start-up: fills the run's PortTable and draws the main screen. The error
// handler (step 1) and the menu loop (step 4) are the top-level loop's.
void StartUpSequence(Context& context, RunState& run);

}  // namespace pyx
