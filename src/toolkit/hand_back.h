#pragma once
// What the toolkit's screens hand back by reference, by name: the entry field's marks, the pick
// list's choices other than an item's number and the status prompt's answer to an extended key.

#include <cstdint>

namespace pyx {

// The entry field: the whole text for Esc, or the last character after what was typed for Up
// and Down.
inline constexpr uint8_t kEnteredEsc = 27;
inline constexpr uint8_t kEnteredUp = 254;
inline constexpr uint8_t kEnteredDown = 255;

// The pick list: the choices other than an item's number.
inline constexpr int kPickedEsc = 0;
inline constexpr int kPickedLeft = -11;
inline constexpr int kPickedRight = 11;

// The status prompt: an extended key answers with its NUL; its scan code is owed to the next
// read of one character (KeyCharacters).
inline constexpr char kPromptedExtendedKey = '\0';

}  // namespace pyx
