#include "platform/serial/sim_line.h"

#include "platform/services/error_code.h"

namespace pyx {

void SimLine::Set(bool dtr, bool rts) {
  const uint64_t done = writes_.load(std::memory_order_relaxed);
  if (done >= failFrom_.load(std::memory_order_relaxed))
    throw ErrorCode(error::kDeviceFault, "simulated line failed as told");
  dtr_.store(dtr, std::memory_order_relaxed);
  rts_.store(rts, std::memory_order_relaxed);
  writes_.store(done + 1, std::memory_order_relaxed);
}

void SimLine::FailAfter(uint64_t writes) {
  failFrom_.store(writes_.load(std::memory_order_relaxed) + writes, std::memory_order_relaxed);
}

}  // namespace pyx
