/*
 * Turns numbers into text for the screen, without padding or leading zeros.
 */
#include "toolkit/number_text.h"

#include <cstdio>

namespace pyx {

std::string WithCommas(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (size_t k = 0; k < digits.size(); ++k) {
    // The test counts the digits still to come: 1234567 gets commas at k = 1 (6 left) and k = 4 (3
    // left).
    if (k > 0 && (digits.size() - k) % 3 == 0) text += ',';
    text += digits[k];
  }
  return text;
}

std::string HexWithH(unsigned value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%X", value);
  return std::string(digits) + "h";
}

}  // namespace pyx
