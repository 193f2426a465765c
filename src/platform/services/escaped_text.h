#pragma once
// Paths and names as the messages quote them: control characters written out, so that a
// one-line message stays one line and a name cannot send the terminal an escape sequence.

#include <string>
#include <string_view>

namespace pyx {

// \n, \r, \t and \\ as in C; any other control character (C0, DEL, and C1 in UTF-8) and any
// byte that is no part of well-formed UTF-8 as \xNN; every other character as it is.
std::string Escaped(std::string_view text);

}  // namespace pyx
