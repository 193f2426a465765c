/*
 * Fills the run's port table from the PC's memory, then draws the main screen.
 */
#include "shell/startup.h"

#include "shell/main_screen.h"

namespace pyx {

void StartUpSequence(Context& context, RunState& run) {
  run.portTable = DiscoverPorts(context.memory);
  DrawMainScreen(context.console);
}

}  // namespace pyx
