#pragma once
// The generator's program name: the one pyx checks and hands over to, and the one tocsa.com
// signs its messages with.

namespace pyx {

inline constexpr char kGeneratorProgram[] = "tocsa.com";

}  // namespace pyx
