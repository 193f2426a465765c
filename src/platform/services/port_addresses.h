#pragma once
// A COM port's three names, and the one place that turns one into another: its slot (0 for
// COM1 to 3 for COM4), the slot's BIOS word (the UART's base address, 0 for no port, two bytes
// low byte first from 0x400 + 2 x slot), and the I/O address of its modem control register
// (base + 4), which the PortTable, the parameter file and every port write carry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/services/memory_bytes.h"

namespace pyx {

inline constexpr size_t kComSlots = 4;
// Where a UART's modem control register lies above its base address.
inline constexpr uint16_t kModemControlOffset = 4;

// The memory address of the slot's BIOS word, its low byte.
constexpr uint32_t BiosPortWordAddress(size_t slot) {
  return kBiosSerialPortTable + 2 * static_cast<uint32_t>(slot);
}

// The slot whose BIOS word holds this memory byte, when the byte is in the BIOS port table.
constexpr std::optional<size_t> SlotOfBiosPortByte(uint32_t absoluteAddress) {
  if (absoluteAddress < kBiosSerialPortTable || absoluteAddress >= BiosPortWordAddress(kComSlots))
    return std::nullopt;
  return (absoluteAddress - kBiosSerialPortTable) / 2;
}

// True when a base address can stand in the BIOS table: not 0 (no port), and with a modem
// control register whose address fits in 16 bits.
constexpr bool FitsBiosTable(unsigned long base) {
  return base != 0 && base <= 0xFFFFu - kModemControlOffset;
}

constexpr uint16_t ModemControlAddress(uint16_t base) {
  return static_cast<uint16_t>(base + kModemControlOffset);
}

// The slot (COM1 first) whose base address has its modem control register at this address,
// the first of equals; bases holds 0 where a slot has no port.
constexpr std::optional<size_t> SlotOfModemControl(const std::array<uint16_t, kComSlots>& bases,
                                                   uint16_t modemControlAddress) {
  for (size_t slot = 0; slot < kComSlots; ++slot)
    if (bases[slot] != 0 && ModemControlAddress(bases[slot]) == modemControlAddress) return slot;
  return std::nullopt;
}

}  // namespace pyx
