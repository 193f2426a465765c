#pragma once
// The one-line prompt on the status row (row 25), white on red, with its tune.

#include <string>

#include "platform/pc/context.h"
#include "toolkit/hand_back.h"

namespace pyx {

// Shows the message in text, waits for one key and hands it back in text (kPromptedExtendedKey
// for an extended key); the status row is then the desktop pattern again and the cursor where
// it was.
void StatusPrompt(Context& context, std::string& text);

}  // namespace pyx
