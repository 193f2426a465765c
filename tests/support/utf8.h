#pragma once
// One Unicode character as UTF-8, for the screen texts the tests compare.

#include <string>

namespace pyx::test {

void AppendUtf8(std::string& out, char32_t c);

}  // namespace pyx::test
