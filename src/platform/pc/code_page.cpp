/*
 * Translates between PC character codes and Unicode through one table of 256 glyphs. The reverse
 * map is derived from that table, so a changed glyph changes both directions. PcText decodes UTF-8
 * one sequence at a time and looks up whatever is not ASCII in the reverse map.
 */
#include "platform/pc/code_page.h"

#include <array>
#include <stdexcept>
#include <unordered_map>

namespace pyx {
namespace {

// Written out rather than taken from iconv: iconv maps codes 1-31 and 127 to control
// characters, while the PC shows symbols there.
constexpr std::array<char32_t, 256> kGlyphs = {
    U' ',    U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ı', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'İ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'Ş', U'ş',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'Ğ', U'ğ', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

const std::unordered_map<char32_t, uint8_t>& ReverseTable() {
  static const std::unordered_map<char32_t, uint8_t> table = [] {
    std::unordered_map<char32_t, uint8_t> built;
    // Counting down would leave a glyph that stood twice in the table with its lowest code.
    for (int code = 255; code >= 1; --code) built[kGlyphs[code]] = static_cast<uint8_t>(code);
    built[U' '] = 32;  // code 0 shows as a blank too; a typed blank is 32
    return built;
  }();
  return table;
}

// One UTF-8 sequence from text at position at; advances at. Malformed bytes give U+FFFD.
char32_t DecodeUtf8(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // The caller must make sure that at is inside the text; PcText's loop condition does.
  unsigned char lead = byte(at++);
  if (lead < 0x80) return lead;
  // The lead byte tells how many bytes follow: 0xC4 one, 0xE2 two. A continuation byte in lead
  // position gives -1.
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0) return U'\uFFFD';
  // The mask keeps the lead's payload bits. For ğ (C4 9F), 0xC4 & 0x1F is 4, and (4 << 6) | 0x1F
  // is 0x11F.
  char32_t value = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    // The byte that breaks a sequence is not consumed, so the next call decodes it as a lead.
    if (at >= text.size() || (byte(at) & 0xC0) != 0x80) return U'\uFFFD';
    value = (value << 6) | (byte(at++) & 0x3F);
  }
  return value;
}

}  // namespace

char32_t PcCharacterToUnicode(uint8_t code) { return kGlyphs[code]; }

std::optional<uint8_t> UnicodeToPcCharacter(char32_t glyph) {
  const auto& table = ReverseTable();
  auto it = table.find(glyph);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::string PcText(std::string_view utf8) {
  std::string pc;
  // Each decoded sequence takes at least one byte and gives one, so the result never outgrows
  // this.
  pc.reserve(utf8.size());
  size_t at = 0;
  while (at < utf8.size()) {
    char32_t glyph = DecodeUtf8(utf8, at);
    // ASCII must skip the lookup: a line feed has no entry there, since code 10 shows as ◙, and
    // would throw.
    if (glyph < 0x80) {
      pc += static_cast<char>(glyph);
      continue;
    }
    std::optional<uint8_t> code = UnicodeToPcCharacter(glyph);
    // Malformed UTF-8 ends here too, as U+FFFD is not in the table.
    if (!code) throw std::invalid_argument("character not in the PC character set");
    pc += static_cast<char>(*code);
  }
  return pc;
}

}  // namespace pyx
