// The upper half of a codeset of one byte a character, as iconv reads it; the others leave
// the keys to UTF-8.

#include "platform/terminal/input_codeset.h"

#include <gtest/gtest.h>

#include <string>

namespace pyx {
namespace {

TEST(InputCodeset, OnlyCodesetsOfOneByteACharacterHaveAnUpperHalf) {
  for (const char* codeset : {"UTF-8", "utf8", "ANSI_X3.4-1968", "EUC-JP", "GB18030", "BIG5",
                              "no-such-codeset", ""}) {
    EXPECT_FALSE(SingleByteCodeset(codeset).has_value()) << codeset;
  }
}

TEST(InputCodeset, EachByteIsTheCharacterItStandsFor) {
  const struct {
    const char* codeset;
    uint8_t byte;
    char32_t character;  // 0: none
  } cases[] = {
      {"ISO-8859-9", 0xFC, U'ü'}, {"ISO-8859-9", 0xFE, U'ş'}, {"ISO-8859-9", 0xDE, U'Ş'},
      {"ISO-8859-9", 0xDD, U'İ'}, {"ISO-8859-9", 0xFD, U'ı'}, {"ISO-8859-9", 0xF0, U'ğ'},
      {"ISO-8859-9", 0xA0, U'\u00A0'},
      {"ISO-8859-9", 0x80, 0},  // a C1 control is no character
      {"ISO-8859-9", 0x9D, 0},
      {"ISO-8859-15", 0xA4, U'€'}, {"ISO-8859-15", 0xFC, U'ü'},
      {"KOI8-R", 0xC1, U'а'},
      {"CP1254", 0x80, U'€'},     {"CP1254", 0x81, 0},  // a byte the code page leaves out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codeset << " byte " << int(c.byte));
    const std::optional<SingleByteUpperHalf> upper = SingleByteCodeset(c.codeset);
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(static_cast<uint32_t>((*upper)[c.byte - 0x80]), static_cast<uint32_t>(c.character));
  }
}

}  // namespace
}  // namespace pyx
