#pragma once
// The end of Describe: the generator screen, its prompt, and the hand-over to tocsa.com.

#include "pulse_train/generator_program.h"
#include "pulse_train/parameter_file.h"
#include "pulse_train/pulse_description.h"
#include "platform/pc/context.h"

namespace pyx {

// Shows the generator screen and waits for one key. Esc restarts the program; any other key
// makes sure "file" still holds the bytes written for the description (written), checks that
// tocsa.com can be started (its failures raise their error code) and hands over to it. Never
// returns.
[[noreturn]] void ShowGeneratorScreenAndHandOver(Context& context,
                                                 const PulseDescription& description,
                                                 const ParameterFileBytes& written);

}  // namespace pyx
