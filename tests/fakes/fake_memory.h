#pragma once
// Memory bytes set by the test: by default every byte reads 0, as on a PC without serial ports.

#include <array>
#include <map>

#include "platform/services/memory_bytes.h"
#include "platform/services/port_addresses.h"

namespace pyx {

class FakeMemory : public MemoryBytes {
 public:
  uint8_t ReadByte(uint32_t absoluteAddress) override {
    ++reads_;
    auto it = bytes_.find(absoluteAddress);
    return it == bytes_.end() ? 0 : it->second;
  }
  void SetByte(uint32_t absoluteAddress, uint8_t value) { bytes_[absoluteAddress] = value; }
  // The BIOS serial port table: base addresses of COM1 to COM4, 0 for none.
  void SetBiosPorts(const std::array<uint16_t, 4>& baseAddresses) {
    for (int slot = 0; slot < 4; ++slot) {
      SetByte(BiosPortWordAddress(slot), baseAddresses[slot] & 0xFF);
      SetByte(BiosPortWordAddress(slot) + 1, baseAddresses[slot] >> 8);
    }
  }
  void SetCapsLock(bool on) {
    uint8_t flags = ReadByte(kKeyboardFlags);
    SetByte(kKeyboardFlags, on ? (flags | kCapsLockBit) : (flags & ~kCapsLockBit));
  }
  long reads() const { return reads_; }

 private:
  std::map<uint32_t, uint8_t> bytes_;
  long reads_ = 0;
};

}  // namespace pyx
