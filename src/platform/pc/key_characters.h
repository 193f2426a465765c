#pragma once
// Keys read one character at a time, as the PC's BIOS gives them to a program that reads a
// single character: an extended key is two characters, its NUL and then its scan code. The scan
// code is owed to the next such read, whichever screen makes it: the Describe form's last prompt
// hands it on to the generator screen's, and that one to the status prompt of a failure.

#include <cstdint>
#include <optional>

#include "platform/pc/keyboard.h"

namespace pyx {

class KeyCharacters {
 public:
  explicit KeyCharacters(Keyboard& keyboard) : keyboard_(keyboard) {}

  // The scan code still owed, at once; or else waits, no echo, for a key: its character, or the
  // NUL of an extended key, whose scan code is then owed.
  char WaitForOneKey();

 private:
  Keyboard& keyboard_;
  std::optional<uint8_t> owedScanCode_;
};

}  // namespace pyx
