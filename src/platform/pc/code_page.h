#pragma once
// The PC character set: code page 437, with the six Turkish letters of the entry field at
// their code page 857 codes (141 ı, 152 İ, 158 Ş, 159 ş, 166 Ğ, 167 ğ).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pyx {

// The glyph a PC shows for a code, including the symbols of codes 1-31 and 127.
char32_t PcCharacterToUnicode(uint8_t code);
// The code whose glyph this is, if the character set has it.
std::optional<uint8_t> UnicodeToPcCharacter(char32_t glyph);
// A UTF-8 text in PC codes, for writing the screens' texts as they read. Every character must
// exist in the character set; a missing one is a programming error (std::invalid_argument).
std::string PcText(std::string_view utf8);

}  // namespace pyx
