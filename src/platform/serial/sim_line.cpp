#include "platform/serial/sim_line.h"

#include <chrono>
#include <thread>

#include "platform/services/error_code.h"

namespace pyx {

void SimLine::Set(bool dtr, bool rts) {
  const uint64_t done = writes_.load(std::memory_order_relaxed);
  while (done >= hangFrom_.load(std::memory_order_relaxed))
    std::this_thread::sleep_for(std::chrono::hours(1));
  if (done >= failFrom_.load(std::memory_order_relaxed))
    throw ErrorCode(error::kDeviceFault, "simulated line failed as told");
  dtr_.store(dtr, std::memory_order_relaxed);
  rts_.store(rts, std::memory_order_relaxed);
  writes_.store(done + 1, std::memory_order_relaxed);
}

void SimLine::FailAfter(uint64_t writes) {
  failFrom_.store(writes_.load(std::memory_order_relaxed) + writes, std::memory_order_relaxed);
}

void SimLine::HangAfter(uint64_t writes) {
  hangFrom_.store(writes_.load(std::memory_order_relaxed) + writes, std::memory_order_relaxed);
}

}  // namespace pyx
