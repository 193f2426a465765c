#pragma once
// Records every I/O port write with its virtual time; can be told to fail.

#include <optional>
#include <vector>

#include "platform/services/clock.h"
#include "platform/services/error_code.h"
#include "platform/services/io_ports.h"

namespace pyx {

struct PortWrite {
  int64_t timeNs;
  uint16_t port;
  uint8_t value;
  bool operator==(const PortWrite&) const = default;
};

class FakeIoPorts : public IoPorts {
 public:
  explicit FakeIoPorts(Clock& clock) : clock_(clock) {}
  void WriteByte(uint16_t port, uint8_t value) override {
    if (failure_) {
      int16_t code = *failure_;
      throw ErrorCode(code, "injected port write failure");
    }
    writes_.push_back({clock_.NowNs(), port, value});
  }
  // Every later write raises this code (as an unplugged adapter would).
  void FailWith(int16_t code) { failure_ = code; }
  const std::vector<PortWrite>& writes() const { return writes_; }

 private:
  Clock& clock_;
  std::vector<PortWrite> writes_;
  std::optional<int16_t> failure_;
};

}  // namespace pyx
