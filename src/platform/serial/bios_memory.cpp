#include "platform/serial/bios_memory.h"

#include <unistd.h>

namespace pyx {
namespace {

// A bound device counts as present while its path exists; it is looked at on every read, so
// every start-up sees the ports as they are then.
uint16_t PresentBaseAddress(const ComSlot& slot) {
  switch (slot.kind) {
    case ComSlot::Kind::None: return 0;
    case ComSlot::Kind::Sim: return slot.baseAddress;
    case ComSlot::Kind::Device:
      return access(slot.devicePath.c_str(), F_OK) == 0 ? slot.baseAddress : 0;
  }
  return 0;
}

}  // namespace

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
