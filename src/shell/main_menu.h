#pragma once
// The menu loop: the system's home state.

#include <optional>
#include <string>

#include "platform/context.h"
#include "shell/run_state.h"

namespace pyx {

// Waits on the main screen for menu keys and starts the command the user picks. Never returns:
// it ends through RestartProgram, a command's own ending, or the end of the program. With a
// pending menu key it goes straight to dispatching that key.
[[noreturn]] void RunMainMenu(Context& context, RunState& run,
                              std::optional<std::string> pendingKey = std::nullopt);

}  // namespace pyx
