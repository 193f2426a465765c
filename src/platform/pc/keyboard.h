#pragma once
// The key service of the PC: poll without waiting, wait for one key, and whole keys.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/pc/console.h"
#include "platform/services/key_input.h"

namespace pyx {

class Keyboard {
 public:
  // The console is flushed before every read, so what the user answers is on the screen.
  Keyboard(KeyInput& input, Console& console) : input_(input), console_(console) {}

  // Never waits: empty, one character, or NUL and the scan code of an extended key.
  std::string PollKey();
  // Waits, no echo, for one character; an extended key gives NUL and the next call its scan code.
  char WaitForOneKey();
  // Waits until a key is there and returns all of it (one or two characters, as PollKey).
  std::string WaitForKey();
  // Waits until a key is there (all of it, as PollKey) or the deadline on the platform's clock
  // has come (empty), without polling in between.
  std::string WaitForKeyUntil(int64_t deadlineNs);
  // Reads and drops every key already waiting.
  void DiscardTypeahead();

 private:
  Console& console() { return console_; }
  KeyInput& input_;
  Console& console_;
  // The scan code that WaitForOneKey still owes after delivering an extended key's NUL.
  std::optional<char> pendingScanCode_;
};

}  // namespace pyx
