#pragma once
// Numbers as the screens and messages write them: thousands grouped by commas, addresses in
// upper-case hexadecimal with an "h" behind.

#include <cstdint>
#include <string>

namespace pyx {

// 1234567 as "1,234,567".
std::string WithCommas(uint64_t value);

// 0x3FC as "3FCh".
std::string HexWithH(unsigned value);

}  // namespace pyx
