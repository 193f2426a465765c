#pragma once
// Whether a long run of the whole program grows the stack or the heap, measured: at a tune
// every round plays, the meter notes the stack frame address and the number of live heap blocks.
// A program that uses it includes support/counted_heap.h in exactly one of its source files.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/services/key_input.h"
#include "support/test_platform.h"

namespace pyx::test {

// Blocks handed out by operator new and not yet given back, in this whole test program; defined
// with the counting allocation functions in support/counted_heap.h.
extern std::atomic<long long> liveHeapBlocks;

// A key script that repeats without holding the keys in memory: the first key once (if any),
// then the cycle, until the given number of keys is used up. Keys that come only when waited
// for are never typed ahead, so the fields' flush of typeahead finds none.
struct CyclingKeys : KeyInput {
  enum class Comes { OnEveryRead, OnlyWhenWaited };
  CyclingKeys(std::optional<PcKey> first, std::vector<PcKey> cycle, long total, Comes comes)
      : first(first), cycle(std::move(cycle)), total(total), comes(comes) {}
  std::optional<PcKey> Read(bool wait) override;
  // As a poll: the Workout sleeps out what is left of its half period itself.
  std::optional<PcKey> ReadUntil(int64_t /*deadlineNs*/) override { return Read(false); }
  std::optional<PcKey> first;
  std::vector<PcKey> cycle;
  long total;
  Comes comes;
  long delivered = 0;
};

// The tune the samples are taken at, and the names the figures are recorded under for
// --gtest_output=xml. The samples are reserved beforehand, so that keeping one allocates nothing.
struct Sampling {
  std::string_view tune;
  size_t capacity;  // samples kept at most
  const char* countName;
  const char* lastLiveBlocksName;
};

struct Growth {
  long long stackBytes;  // deepest sampled frame minus the shallowest
  long long blocks;      // most live blocks at a sample minus the fewest
  size_t samples;
  long startUps;  // counted by the start-ups' reading of the BIOS port table
};

// Runs the whole program on the platform with these keys until the keys are used up, and
// compares every sample after the first few (which may still set up what lives for the whole
// run) with each other.
Growth MeasureGrowth(TestPlatform& platform, KeyInput& keys, const Sampling& sampling);

}  // namespace pyx::test
