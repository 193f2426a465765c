#pragma once
// Absolute memory bytes: the BIOS serial port table at 0x400 and the keyboard flag byte at 0x417.

#include <cstdint>

namespace pyx {

inline constexpr uint32_t kBiosSerialPortTable = 0x400;  // four little-endian words, COM1 first
inline constexpr uint32_t kKeyboardFlags = 0x417;
inline constexpr uint8_t kCapsLockBit = 0x40;

class MemoryBytes {
 public:
  virtual ~MemoryBytes() = default;
  virtual uint8_t ReadByte(uint32_t absoluteAddress) = 0;
};

}  // namespace pyx
