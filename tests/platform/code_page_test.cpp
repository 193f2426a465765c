/*
 * Checks the table between PC character codes and Unicode. Fixed lists look up screen glyphs and
 * Turkish letters by code and then back by glyph, so the two directions must agree. The printable
 * range is also compared with iconv, from code to glyph, and whole texts go through PcText.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include "platform/pc/code_page.h"

namespace pyx {
namespace {

TEST(CodePage, GlyphsOfTheScreensAndTheLowCodes) {
  const std::pair<int, char32_t> cases[] = {
      {176, U'░'}, {240, U'≡'}, {201, U'╔'}, {205, U'═'}, {187, U'╗'}, {186, U'║'},
      {200, U'╚'}, {188, U'╝'}, {16, U'►'},  {251, U'√'}, {230, U'µ'}, {1, U'☺'},
      {127, U'⌂'}, {222, U'▐'}, {221, U'▌'}, {182, U'╢'}, {199, U'╟'}, {'A', U'A'},
  };
  for (const auto& [code, glyph] : cases) {
    EXPECT_EQ(PcCharacterToUnicode(static_cast<uint8_t>(code)), glyph) << code;
    EXPECT_EQ(UnicodeToPcCharacter(glyph), code) << code;
  }
}

TEST(CodePage, TheSixTurkishLettersShowAtTheirCodePage857Codes) {
  const std::pair<int, char32_t> cases[] = {
      {141, U'ı'}, {152, U'İ'}, {158, U'Ş'}, {159, U'ş'}, {166, U'Ğ'}, {167, U'ğ'},
      {154, U'Ü'}, {129, U'ü'}, {153, U'Ö'}, {148, U'ö'}, {128, U'Ç'}, {135, U'ç'},
  };
  for (const auto& [code, glyph] : cases) {
    EXPECT_EQ(PcCharacterToUnicode(static_cast<uint8_t>(code)), glyph) << code;
    EXPECT_EQ(UnicodeToPcCharacter(glyph), code) << code;
  }
}

// glibc's own code page 437 agrees with the table for every printable code but 127 (a control
// character to iconv, "⌂" on the PC) and the six letters
// that the entry field puts in place of others.
TEST(CodePage, AgreesWithIconvFor32To254) {
  // The byte order is named because plain UTF-32 would make glibc write a byte order mark first,
  // and out has room for one character.
  iconv_t converter = iconv_open("UTF-32LE", "CP437");
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
  for (int code = 32; code <= 254; ++code) {
    if (code == 127 || code == 141 || code == 152 || code == 158 || code == 159 || code == 166 || code == 167)
      continue;
    char in = static_cast<char>(code);
    char32_t out = 0;
    // iconv moves these pointers and counts down what is left, so they are set anew for each code.
    char* inPtr = &in;
    char* outPtr = reinterpret_cast<char*>(&out);
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1)) << code;
    EXPECT_EQ(PcCharacterToUnicode(static_cast<uint8_t>(code)), out) << code;
  }
  iconv_close(converter);
}

// Each UTF-8 character becomes one byte, µ turning into code 230 (E6 hex); a character without a
// code throws.
TEST(CodePage, PcTextConvertsTheScreensTexts) {
  EXPECT_EQ(PcText("µsec"), "\xE6sec");
  EXPECT_EQ(PcText("╔═╗"), "\xC9\xCD\xBB");
  EXPECT_THROW(PcText("€"), std::invalid_argument);
}

}  // namespace
}  // namespace pyx
