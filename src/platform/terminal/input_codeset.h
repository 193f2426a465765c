#pragma once
// The characters a terminal sends in a codeset of one byte each (ISO 8859, KOI8, the Windows
// code pages) that the locale names: the upper half of the codeset, 0x80 to 0xFF, as Unicode.

#include <array>
#include <optional>
#include <string>

namespace pyx {

// Each byte from 0x80 up, as the character it stands for; 0 where it stands for none (a C1
// control, or a byte the codeset leaves out).
using SingleByteUpperHalf = std::array<char32_t, 128>;

// The upper half of the codeset of this name (as nl_langinfo(CODESET) gives it), read with
// iconv. nullopt for UTF-8, for ASCII and for a codeset whose characters there take more than
// one byte (EUC-JP, GB18030): the keys are then read as UTF-8, as a terminal under the C
// locale mostly sends them.
std::optional<SingleByteUpperHalf> SingleByteCodeset(const std::string& codeset);

}  // namespace pyx
