/*
 * Flushes the console, then passes the read on to the key input.
 */
#include "platform/pc/keyboard.h"

namespace pyx {

std::optional<PcKey> Keyboard::PollKey() {
  console_.Flush();
  return input_.Read(false);
}

PcKey Keyboard::WaitForKey() {
  console_.Flush();
  std::optional<PcKey> key;
  // A waiting read may still come back empty, so it is repeated until a key arrives.
  while (!(key = input_.Read(true))) {
  }
  return *key;
}

std::optional<PcKey> Keyboard::WaitForKeyUntil(int64_t deadlineNs) {
  console_.Flush();
  return input_.ReadUntil(deadlineNs);
}

void Keyboard::DiscardTypeahead() {
  while (input_.Read(false)) {
  }
}

}  // namespace pyx
