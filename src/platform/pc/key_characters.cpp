/*
 * Splits an extended key over two calls by keeping its scan code in owedScanCode_, which is served
 * before the keyboard.
 */
#include "platform/pc/key_characters.h"

namespace pyx {

char KeyCharacters::WaitForOneKey() {
  if (owedScanCode_) {
    const auto owed = static_cast<char>(*owedScanCode_);
    owedScanCode_.reset();
    return owed;
  }
  const PcKey key = keyboard_.WaitForKey();
  if (!key.extended()) return static_cast<char>(key.character);
  owedScanCode_ = key.scanCode;
  return '\0';
}

}  // namespace pyx
