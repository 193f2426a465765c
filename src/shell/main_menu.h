#pragma once
// The menu loop: the system's home state.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/context.h"
#include "platform/services/keys.h"
#include "pulse/describe.h"
#include "shell/run_state.h"
#include "wave/scan_ports.h"
#include "wave/workout.h"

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

// Waits on the main screen for menu keys and starts the command the user picks. Never returns:
// it ends through RestartProgram, a command's own ending, or the end of the program. With a
// pending menu key it goes straight to dispatching that key.
[[noreturn]] void RunMainMenu(Context& context, RunState& run,
                              std::optional<PcKey> pendingKey = std::nullopt);

// The commands the pull-downs start, one entry point each. None of them comes back; tests put
// recording ones in their place to see which command started, with what, on which screen.
struct MenuCommands {
  void (*describe)(Context&, const PortTable&, PulseDescription&) = DescribePulse;
  void (*workout)(Context&, const PortTable&, int port) = Workout;
  void (*scanPorts)(Context&) = ScanPorts;
};

// The same loop with the given commands.
[[noreturn]] void RunMainMenu(Context& context, RunState& run, std::optional<PcKey> pendingKey,
                              const MenuCommands& commands);

}  // namespace pyx
