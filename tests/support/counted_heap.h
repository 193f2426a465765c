#pragma once
// The program's global operator new and delete, replaced by ones that count live blocks for the
// growth meter. They are in a header, to be included in exactly one source file of a program that
// uses the meter, and not in the support library: every object file calls operator new, so the
// linker would take a library member that defines it into every test program, meter or not.
// Using the meter without this header fails to link (liveHeapBlocks is missing); including it
// in two source files of one program fails too (defined twice).

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/growth_meter.h"

std::atomic<long long> pyx::test::liveHeapBlocks{0};

// The ordinary allocation, counted. The array, nothrow and sized forms of the library call
// these; the aligned forms are unused here and keep their own pairing.
void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) throw std::bad_alloc();
  pyx::test::liveHeapBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}
void operator delete(void* block) noexcept {
  if (!block) return;
  pyx::test::liveHeapBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
