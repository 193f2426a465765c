#pragma once
// The key service of the PC: whole keys, polled without waiting, waited for, or waited for until
// a deadline.

#include <cstdint>
#include <optional>

#include "platform/pc/console.h"
#include "platform/services/key_input.h"
#include "platform/services/keys.h"

namespace pyx {

class Keyboard {
 public:
  // The console is flushed before every read, so what the user answers is on the screen.
  Keyboard(KeyInput& input, Console& console) : input_(input), console_(console) {}

  // Never waits: the key already there, if any.
  std::optional<PcKey> PollKey();
  // Waits, no echo, until a key is there.
  PcKey WaitForKey();
  // Waits until a key is there or the deadline on the platform's clock has come (nullopt),
  // without polling in between.
  std::optional<PcKey> WaitForKeyUntil(int64_t deadlineNs);
  // Reads and drops every key already waiting.
  void DiscardTypeahead();

 private:
  KeyInput& input_;
  Console& console_;
};

}  // namespace pyx
