#pragma once
// The start-up sequence that begins every run: port discovery and the main screen.

#include "platform/context.h"
#include "platform/memory_bytes.h"
#include "shell/port_table.h"
#include "shell/run_state.h"

namespace pyx {

// Reads the BIOS serial port table byte by byte into a PortTable. Slots are never compacted.
PortTable DiscoverPorts(MemoryBytes& memory);

// Steps 2 and 3 of start-up: fills the run's PortTable and draws the main screen. The error
// handler (step 1) and the menu loop (step 4) are the top-level loop's.
void StartUpSequence(Context& context, RunState& run);

}  // namespace pyx
