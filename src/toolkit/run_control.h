#pragma once
// The operations that never return. Each unwinds to the top-level loop, which carries it out,
// so that restarting a thousand times never grows the stack. None derives from std::exception:
// nothing but the top-level loop may catch them.

#include <optional>
#include <string>

#include "platform/services/keys.h"

namespace pyx {

struct RestartRequest {};
struct MainMenuRequest {
  std::optional<PcKey> pendingKey;
};
struct ExitRequest {
  int status = 0;
};
struct HandOverRequest {
  std::string program;
};

// Discards all state and runs the start-up sequence again.
[[noreturn]] inline void RestartProgram() { throw RestartRequest{}; }
// Enters the menu loop afresh, with a menu key to dispatch at once.
[[noreturn]] inline void ReenterMainMenu(PcKey pendingKey) { throw MainMenuRequest{pendingKey}; }
// Ends the program normally.
[[noreturn]] inline void EndProgram(int status = 0) { throw ExitRequest{status}; }
// Ends this program and starts the named one in its place.
[[noreturn]] inline void HandOverTo(std::string program) { throw HandOverRequest{std::move(program)}; }

}  // namespace pyx
