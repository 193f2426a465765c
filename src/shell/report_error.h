#pragma once
// The one error handler: a message on the status row for the failure's code, then a restart.

#include <cstdint>
#include <string>

#include "platform/pc/context.h"

namespace pyx {

// The message for an error code.
std::string ErrorMessage(int16_t code);
// Shows the message with StatusPrompt, waits for a key and ends in RestartProgram.
[[noreturn]] void ReportError(Context& context, int16_t code);

}  // namespace pyx
