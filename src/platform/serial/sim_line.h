#pragma once
// A simulated line: it keeps DTR and RTS and nothing else. Set is safe on a real-time thread:
// no system call, no lock, no allocation (until it is told to fail or hang).

#include <atomic>
#include <cstdint>
#include <limits>

#include "platform/serial/modem_line.h"

namespace pyx {

class SimLine : public ModemLine {
 public:
  void Set(bool dtr, bool rts) override;

  // Fault injection for tests: after this many more writes every write raises code 25, as an
  // adapter pulled out of its socket would.
  void FailAfter(uint64_t writes);
  // And after this many more writes a write never returns, as one a driver holds.
  void HangAfter(uint64_t writes);

  bool dtr() const { return dtr_.load(std::memory_order_relaxed); }
  bool rts() const { return rts_.load(std::memory_order_relaxed); }
  uint64_t writes() const { return writes_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> dtr_{false};
  std::atomic<bool> rts_{false};
  std::atomic<uint64_t> writes_{0};
  std::atomic<uint64_t> failFrom_{std::numeric_limits<uint64_t>::max()};
  std::atomic<uint64_t> hangFrom_{std::numeric_limits<uint64_t>::max()};
};

}  // namespace pyx
