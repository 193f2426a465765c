#include "platform/serial/bios_memory.h"

namespace pyx {

uint8_t BiosMemory::ReadByte(uint32_t absoluteAddress) {
  if (absoluteAddress >= kBiosSerialPortTable && absoluteAddress < kBiosSerialPortTable + 8) {
    const uint32_t offset = absoluteAddress - kBiosSerialPortTable;
    const uint16_t base = PresentBaseAddress(bindings_.slots[offset / 2]);
    return offset % 2 == 0 ? base & 0xFF : base >> 8;
  }
  if (absoluteAddress == kKeyboardFlags) return keyboardFlags_ ? keyboardFlags_() : 0;
  return 0;
}

}  // namespace pyx
