#include "platform/terminal/input_codeset.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstdint>

namespace pyx {
namespace {

struct ByteAlone {
  char32_t character = 0;  // 0: it stands for no character by itself
  bool leads = false;      // it begins a character of more than one byte
};

ByteAlone CharacterOf(iconv_t convert, uint8_t byte) {
  iconv(convert, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[8] = {};
  char* from = in;
  char* to = reinterpret_cast<char*>(out);
  size_t inLeft = sizeof in, outLeft = sizeof out;
  if (iconv(convert, &from, &inLeft, &to, &outLeft) == static_cast<size_t>(-1))
    return ByteAlone{0, errno == EINVAL};
  if (sizeof out - outLeft != 4) return {};  // one character, and no more, from the byte
  const char32_t character = static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
                             static_cast<char32_t>(out[2]) << 16 |
                             static_cast<char32_t>(out[3]) << 24;
  // The C1 controls are no keys.
  if (character >= 0x80 && character < 0xA0) return {};
  return ByteAlone{character, false};
}

}  // namespace

std::optional<SingleByteUpperHalf> SingleByteCodeset(const std::string& codeset) {
  if (codeset.empty() || strcasecmp(codeset.c_str(), "UTF-8") == 0 ||
      strcasecmp(codeset.c_str(), "UTF8") == 0)
    return std::nullopt;
  iconv_t convert = iconv_open("UTF-32LE", codeset.c_str());
  if (convert == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  SingleByteUpperHalf upper{};
  bool anyCharacter = false, multiByte = false;
  for (size_t i = 0; i < upper.size(); ++i) {
    const ByteAlone byte = CharacterOf(convert, static_cast<uint8_t>(0x80 + i));
    upper[i] = byte.character;
    anyCharacter = anyCharacter || byte.character != 0;
    multiByte = multiByte || byte.leads;
  }
  iconv_close(convert);
  if (!anyCharacter || multiByte) return std::nullopt;
  return upper;
}

}  // namespace pyx
