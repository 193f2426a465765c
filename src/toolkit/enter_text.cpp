/*
 * Runs a one-line entry field: it waits for a key, applies it to the screen and to text together,
 * and goes on until Enter, Esc, Up or Down ends it. The cursor stays at the end of the text, so
 * Left works like Backspace and Right adds a blank.
 */
#include "toolkit/enter_text.h"

#include <array>
#include <cstdint>

#include "platform/pc/pc_colours.h"
#include "platform/services/keys.h"
#include "platform/services/memory_bytes.h"
#include "toolkit/hand_back.h"

namespace pyx {
namespace {

// A tall block: scan lines 0 to 13 of the character cell.
constexpr int kCursorTop = 0;
constexpr int kCursorBottom = 13;

// The Turkish letters a US keyboard lacks, typed as Alt+letter, at their code page 857 codes.
struct AltLetter {
  uint8_t scanCode;
  uint8_t capital;
  uint8_t small;
};
constexpr std::array<AltLetter, 6> kAltLetters{{
    {key::AltI, 152, 141},  // İ ı
    {key::AltS, 158, 159},  // Ş ş
    {key::AltG, 166, 167},  // Ğ ğ
    {key::AltU, 154, 129},  // Ü ü
    {key::AltO, 153, 148},  // Ö ö
    {key::AltC, 128, 135},  // Ç ç
}};

const AltLetter* FindAltLetter(uint8_t scanCode) {
  for (const AltLetter& letter : kAltLetters)
    if (letter.scanCode == scanCode) return &letter;
  return nullptr;
}

// The end is cut before the front because first is an index into the uncut text. A text of blanks
// alone becomes empty.
void TrimSpaces(std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  text.erase(text.find_last_not_of(' ') + 1);
  text.erase(0, first);
}

}  // namespace

void EnterText(Context& context, std::string& text, int& row, int& column, int width) {
  Console& console = context.console;
  // With a width of 12 the field takes 10 characters; further ones are ignored without a signal.
  const auto hasRoom = [&] { return static_cast<int>(text.size()) < width - 2; };
  const auto echo = [&](char character) {
    console.Print(std::string(1, character));
    text += character;
    row = console.CursorRow();
    column = console.CursorColumn();
  };
  // With "AB" typed from column 10, column is 12: the blanks go to columns 11 and 12, and column
  // becomes 11. Call it only when text is not empty, since pop_back on an empty string is
  // undefined.
  const auto erase = [&] {
    const int cursorRow = console.CursorRow();
    console.Locate(cursorRow, console.CursorColumn() - 1);
    console.Print("  ");  // the last character and the cell after it
    console.Locate(cursorRow, column - 1);
    --column;
    text.pop_back();
  };

  console.Locate(row, column, 1, kCursorTop, kCursorBottom);
  console.Colour(colour::LightGreen);
  // Keys pressed before the field opened are dropped, so they cannot fill or end it.
  context.keyboard.DiscardTypeahead();
  text.clear();

  for (;;) {
    const PcKey key = context.keyboard.WaitForKey();
    // Read anew for each key, so Caps Lock may change during entry. It matters only for the Alt
    // letters below.
    const bool capsLock = (context.memory.ReadByte(kKeyboardFlags) & kCapsLockBit) != 0;

    if (!key.extended()) {
      const auto character = static_cast<char>(key.character);
      switch (static_cast<uint8_t>(character)) {
        case key::Esc:
          // Replaces whatever was typed, so a cancelled entry cannot be taken for text.
          text.assign(1, static_cast<char>(kEnteredEsc));
          return;
        case key::Enter:
          TrimSpaces(text);
          return;
        case key::Backspace:
          if (!text.empty()) erase();
          break;
        case key::Tab:
          break;
        default:
          if (hasRoom()) echo(character);
          break;
      }
      continue;
    }

    const uint8_t scanCode = key.scanCode;
    if (const AltLetter* letter = FindAltLetter(scanCode)) {
      if (hasRoom()) echo(static_cast<char>(capsLock ? letter->capital : letter->small));
      continue;
    }
    switch (scanCode) {
      case key::Left:
        if (!text.empty()) erase();
        break;
      case key::Right:
        if (hasRoom()) {
          console.Print(" ");
          text += ' ';
          ++column;
        }
        break;
      case key::Up:
        // The text is not trimmed here, and the mark is added even to a full field, so a width of
        // 12 can give back 11 characters.
        text += static_cast<char>(kEnteredUp);
        return;
      case key::Down:
        text += static_cast<char>(kEnteredDown);
        return;
      default:
        break;  // function keys, Home, End, Insert, Delete, PgUp, PgDn and the rest
    }
  }
}

}  // namespace pyx
