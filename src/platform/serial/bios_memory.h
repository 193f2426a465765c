#pragma once
// The memory bytes a PC's BIOS would hold, made from the COM bindings and the key decoder.

#include <functional>

#include "platform/serial/com_bindings.h"
#include "platform/services/memory_bytes.h"

namespace pyx {

class BiosMemory : public MemoryBytes {
 public:
  // keyboardFlags gives the flag byte at 0x417 (bit 6 Caps Lock) as the key decoder knows it.
  BiosMemory(const ComBindings& bindings, std::function<uint8_t()> keyboardFlags)
      : bindings_(bindings), keyboardFlags_(std::move(keyboardFlags)) {}
  uint8_t ReadByte(uint32_t absoluteAddress) override;

 private:
  const ComBindings& bindings_;
  std::function<uint8_t()> keyboardFlags_;
};

}  // namespace pyx
