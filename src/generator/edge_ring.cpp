/*
 * Stores each record in a power-of-two ring, so a mask can replace the modulo: capacity 5 becomes
 * 8, mask 7.
 */
#include "generator/edge_ring.h"

#include <bit>

namespace pyx::generator {

EdgeRing::EdgeRing(size_t capacity)
    : records_(std::bit_ceil(capacity < 2 ? size_t{2} : capacity)), mask_(records_.size() - 1) {}

bool EdgeRing::Push(const EdgeRecord& record) {
  const uint64_t head = head_.load(std::memory_order_relaxed);
  if (head - tail_.load(std::memory_order_acquire) >= records_.size()) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  records_[head & mask_] = record;
  // Released only after the record is written, so the reader never sees a half-filled slot.
  head_.store(head + 1, std::memory_order_release);
  return true;
}

}  // namespace pyx::generator
