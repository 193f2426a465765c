#pragma once
// Keys in the PC's form: one character, or for an extended key NUL and the BIOS scan code.

#include <cstdint>
#include <string>

namespace pyx {

struct PcKey {
  uint8_t character = 0;  // 0 for an extended key
  uint8_t scanCode = 0;   // meaningful only when character is 0

  static constexpr PcKey Char(uint8_t c) { return PcKey{c, 0}; }
  static constexpr PcKey Extended(uint8_t scan) { return PcKey{0, scan}; }
  bool extended() const { return character == 0; }
  // The key code string of the PC: one byte, or NUL followed by the scan code.
  std::string text() const {
    return extended() ? std::string{'\0', static_cast<char>(scanCode)}
                      : std::string(1, static_cast<char>(character));
  }
  bool operator==(const PcKey&) const = default;
};

namespace key {
inline constexpr uint8_t Backspace = 8;
inline constexpr uint8_t Tab = 9;
inline constexpr uint8_t Enter = 13;
inline constexpr uint8_t Esc = 27;
inline constexpr uint8_t Space = 32;

// BIOS scan codes of the extended keys.
inline constexpr uint8_t AltQ = 16, AltW = 17, AltE = 18, AltR = 19, AltT = 20, AltY = 21,
                         AltU = 22, AltI = 23, AltO = 24, AltP = 25;
inline constexpr uint8_t AltA = 30, AltS = 31, AltD = 32, AltF = 33, AltG = 34, AltH = 35,
                         AltJ = 36, AltK = 37, AltL = 38;
inline constexpr uint8_t AltZ = 44, AltX = 45, AltC = 46, AltV = 47, AltB = 48, AltN = 49,
                         AltM = 50;
inline constexpr uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66,
                         F9 = 67, F10 = 68;
inline constexpr uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79,
                         Down = 80, PgDn = 81, Ins = 82, Del = 83;
}  // namespace key

}  // namespace pyx
