#pragma once
// The numbers of the form's fields, read the way the user types them.

#include <string_view>

namespace pyx {

// Reads the number at the start of the text. Blanks (space, tab, line feed, carriage return)
// are skipped before and inside it; then a sign, digits, a point and more digits, and an
// exponent (E or D in either case, a sign, digits). "&H" and "&O" (either case) start a whole
// number in hexadecimal or octal. A type mark (#, !, % or &) may stand behind the number.
// Reading stops at the first character that cannot go on the number; a text without a number
// reads as 0. A number too large for a double reads as infinity (too small as 0), so it fails
// every range check.
double ReadNumber(std::string_view text);

}  // namespace pyx
