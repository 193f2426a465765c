#pragma once
// The menu loop: the system's home state.

#include <optional>
#include <string>

#include "platform/pc/context.h"
#include "pulse/describe.h"
#include "shell/run_state.h"
#include "wave/scan_ports.h"
#include "wave/workout.h"

namespace pyx {

// Waits on the main screen for menu keys and starts the command the user picks. Never returns:
// it ends through RestartProgram, a command's own ending, or the end of the program. With a
// pending menu key it goes straight to dispatching that key.
[[noreturn]] void RunMainMenu(Context& context, RunState& run,
                              std::optional<std::string> pendingKey = std::nullopt);

// The commands the pull-downs start, one entry point each. None of them comes back; tests put
// recording ones in their place to see which command started, with what, on which screen.
struct MenuCommands {
  void (*describe)(Context&, const PortTable&, PulseDescription&) = DescribePulse;
  void (*workout)(Context&, const PortTable&, int port) = Workout;
  void (*scanPorts)(Context&) = ScanPorts;
};

// The same loop with the given commands.
[[noreturn]] void RunMainMenu(Context& context, RunState& run,
                              std::optional<std::string> pendingKey, const MenuCommands& commands);

}  // namespace pyx
