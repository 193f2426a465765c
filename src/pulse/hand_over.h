#pragma once
// The end of Describe: the generator screen, its prompt, and the hand-over to tocsa.com.

#include "platform/context.h"
#include "pulse/pulse_description.h"

namespace pyx {

inline constexpr char kGeneratorProgram[] = "tocsa.com";

// Shows the generator screen and waits for one key. Esc restarts the program; any other key
// checks that tocsa.com can be started (its failures raise their error code) and hands over
// to it. Never returns.
[[noreturn]] void ShowGeneratorScreenAndHandOver(Context& context,
                                                 const PulseDescription& description);

}  // namespace pyx
