// The names the messages quote, with their control characters written out.

#include "platform/services/escaped_text.h"

#include <gtest/gtest.h>

#include <string>

namespace pyx {
namespace {

TEST(EscapedText, ControlCharactersAreWrittenOutAndTheRestStaysAsItIs) {
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"", ""},
      {"a\nb", "a\\nb"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[2J", "\\x1B[2J"},
      {"del\x7f", "del\\x7F"},
      {"back\\slash", "back\\\\slash"},
      {"a\\nb", "a\\\\nb"},                         // not to be taken for an escaped newline
      {"Ölçüm ışık", "Ölçüm ışık"},                 // UTF-8 letters as they are
      {"€ 𝄞", "€ 𝄞"},                               // three and four bytes
      {"c1 \xC2\x9B" "2J", "c1 \\xC2\\x9B2J"},       // U+009B, the C1 CSI
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},             // U+00A0 is no control
      {"latin1 \xE9t\xE9", "latin1 \\xE9t\\xE9"},   // not UTF-8
      {"lone \x9B", "lone \\x9B"},
      {"cut \xE2\x82", "cut \\xE2\\x82"},
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"beyond \xF4\x90\x80\x80", "beyond \\xF4\\x90\\x80\\x80"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(Escaped(text), shown) << shown;
}

// Whatever the bytes, what comes out is printable ASCII or well-formed UTF-8 without controls,
// and different names stay different.
TEST(EscapedText, EveryByteComesOutWithoutAControl) {
  for (int first = 0; first < 256; ++first) {
    for (int second : {0x0A, 0x41, 0x80, 0x9B, 0xA0, 0xBF, 0xC2}) {
      const std::string text{static_cast<char>(first), static_cast<char>(second)};
      const std::string shown = Escaped(text);
      for (size_t i = 0; i < shown.size(); ++i) {
        const auto byte = static_cast<unsigned char>(shown[i]);
        ASSERT_FALSE(byte < 0x20 || byte == 0x7F) << first << " " << second;
        if (byte == 0xC2 && i + 1 < shown.size()) {
          ASSERT_GE(static_cast<unsigned char>(shown[i + 1]), 0xA0) << first << " " << second;
        }
      }
      if (first != second) {
        const std::string swapped{static_cast<char>(second), static_cast<char>(first)};
        ASSERT_NE(Escaped(swapped), shown) << first << " " << second;
      }
    }
  }
}

}  // namespace
}  // namespace pyx
