/*
 * Answers each byte at the moment it is read, from the bindings or the key decoder, with 0 for
 * other addresses.
 */
#include "platform/serial/bios_memory.h"

#include "platform/services/port_addresses.h"

namespace pyx {

uint8_t BiosMemory::ReadByte(uint32_t absoluteAddress) {
  if (const std::optional<size_t> slot = SlotOfBiosPortByte(absoluteAddress)) {
    const uint16_t base = PresentBaseAddress(bindings_.slots[*slot]);
    // Low byte first: a base of 0x3F8 reads as 0xF8, then 0x03.
    return absoluteAddress == BiosPortWordAddress(*slot) ? base & 0xFF : base >> 8;
  }
  if (absoluteAddress == kKeyboardFlags) return keyboardFlags_ ? keyboardFlags_() : 0;
  return 0;
}

}  // namespace pyx
