// The number reader of the form: any text reads as a number (never NaN); blanks anywhere make
// no difference; and the value is the one the C library's strtod gives for the same decimal
// (D read as E), or the whole number for "&H" and "&O".

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "pulse/number_reader.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string WithoutBlanks(std::string_view text) {
  std::string kept;
  for (char c : text)
    if (!IsBlank(c)) kept += c;
  return kept;
}

bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The number at the start of a text without blanks, worked out independently of the reader:
// the longest prefix that is a decimal number, converted by strtod. Nullopt when the text is
// one the check cannot judge exactly.
std::optional<double> Expected(const std::string& text) {
  size_t at = 0;
  if (at < text.size() && text[at] == '&') {
    ++at;
    if (at >= text.size()) return 0.0;
    const char letter = text[at];
    int radix = letter == 'H' || letter == 'h' ? 16 : letter == 'O' || letter == 'o' ? 8 : 0;
    if (radix == 0) return 0.0;
    ++at;
    std::string digits;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      const bool digit = radix == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                     : c >= '0' && c <= '7';
      if (!digit) break;
      digits += c;
    }
    // Whole numbers below 2^52 are exact in a double; the check stops there.
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0.0;
    if (digits.size() - first > (radix == 16 ? 13u : 17u)) return std::nullopt;
    return static_cast<double>(std::strtoull(digits.c_str() + first, nullptr, radix));
  }

  std::string number;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) number += text[at++];
  bool digits = false;
  for (; at < text.size() && IsDigit(text[at]); ++at, digits = true) number += text[at];
  if (at < text.size() && text[at] == '.') {
    number += text[at++];
    for (; at < text.size() && IsDigit(text[at]); ++at, digits = true) number += text[at];
  }
  if (!digits) return 0.0;
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e' || text[at] == 'D' || text[at] == 'd')) {
    ++at;
    std::string exponent = "e";
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) exponent += text[at++];
    bool exponentDigits = false;
    for (; at < text.size() && IsDigit(text[at]); ++at, exponentDigits = true) exponent += text[at];
    // A marker without digits is an exponent of 0.
    if (exponentDigits) number += exponent;
  }
  const double value = std::strtod(number.c_str(), nullptr);
  // Below the normal range the reader gives 0 where strtod gives a subnormal: both far below
  // any value the form accepts.
  if (value != 0 && std::fabs(value) < DBL_MIN) return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double value = pyx::ReadNumber(text);
  FUZZ_CHECK(!std::isnan(value));

  const std::string kept = WithoutBlanks(text);
  FUZZ_CHECK(Same(pyx::ReadNumber(kept), value));

  if (const std::optional<double> expected = Expected(kept)) {
    if (!Same(value, *expected)) {
      std::fprintf(stderr, "read %.17g, expected %.17g\n", value, *expected);
    }
    FUZZ_CHECK(Same(value, *expected));
  }
  return 0;
}
