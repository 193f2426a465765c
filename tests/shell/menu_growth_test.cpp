// The menu loop and the restarts are iterative: a long run must not grow the stack or the heap.
// Measured, not assumed: at every dispatch click the test notes the stack frame address and
// the number of live heap blocks, counted by the global allocation functions below.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "feedback/sound_cues.h"
#include "platform/fake/fake_key_input.h"
#include "platform/keys.h"
#include "shell/program.h"
#include "support/test_platform.h"

namespace {
// Blocks handed out by operator new and not yet given back, in this whole test program.
std::atomic<long long> liveBlocks{0};
}  // namespace

// The ordinary allocation, counted. The array, nothrow and sized forms of the library call
// these; the aligned forms are unused here and keep their own pairing.
void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) throw std::bad_alloc();
  liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}
void operator delete(void* block) noexcept {
  if (!block) return;
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace pyx {
namespace {

constexpr std::string_view kClick = "o3 l64 t50 c";

// A key script that repeats without holding the keys in memory: the first key once, then the
// cycle, until the given number of keys is used up.
struct CyclingKeys : KeyInput {
  CyclingKeys(std::optional<PcKey> first, std::vector<PcKey> cycle, long total)
      : first(first), cycle(std::move(cycle)), total(total) {}
  std::optional<PcKey> Read(bool) override {
    if (delivered == total) throw ScriptExhausted();
    const long index = first ? delivered - 1 : delivered;
    ++delivered;
    if (index < 0) return first;
    return cycle[static_cast<size_t>(index) % cycle.size()];
  }
  std::optional<PcKey> first;
  std::vector<PcKey> cycle;
  long total;
  long delivered = 0;
};

struct Sample {
  uintptr_t frame;
  long long liveBlocks;
};

// Notes the stack depth and the live blocks at every click, and plays nothing.
struct MeasuringSound : Sound {
  MeasuringSound() { samples.reserve(4000); }
  [[gnu::noinline]] void PlayTune(std::string_view tune) override {
    if (tune == kClick && samples.size() < samples.capacity())
      samples.push_back({reinterpret_cast<uintptr_t>(__builtin_frame_address(0)),
                         liveBlocks.load(std::memory_order_relaxed)});
  }
  void Tone(int, int) override {}
  std::vector<Sample> samples;
};

// Counts the start-ups by their reading of the BIOS port table.
struct CountingMemory : MemoryBytes {
  explicit CountingMemory(MemoryBytes& inner) : inner(inner) {}
  uint8_t ReadByte(uint32_t address) override {
    if (address == kBiosSerialPortTable) ++tableReads;
    return inner.ReadByte(address);
  }
  MemoryBytes& inner;
  long tableReads = 0;
};

struct Growth {
  long long stackBytes;  // deepest click frame minus the shallowest
  long long blocks;      // most live blocks at a click minus the fewest
  size_t clicks;
  long startUps;
};

// Runs the whole program on the key script and compares every click after the first few
// (which may still set up what lives for the whole run) with each other.
Growth RunAndMeasure(CyclingKeys& keys) {
  test::TestPlatform platform;
  Keyboard keyboard(keys, platform.console);
  MeasuringSound sound;
  CountingMemory memory(platform.memory);
  Context context{platform.console, keyboard,       memory,         platform.ports,
                  sound,            platform.clock, platform.files, platform.programs};
  try {
    RunPyx(context);
    ADD_FAILURE() << "the program ended before the key script";
  } catch (const ScriptExhausted&) {
  }
  constexpr size_t kWarmUp = 10;
  if (sound.samples.size() <= kWarmUp) return {0, 0, sound.samples.size(), memory.tableReads};
  const auto begin = sound.samples.begin() + kWarmUp;
  const auto [lowFrame, highFrame] = std::minmax_element(
      begin, sound.samples.end(), [](const Sample& a, const Sample& b) { return a.frame < b.frame; });
  const auto [fewest, most] = std::minmax_element(
      begin, sound.samples.end(),
      [](const Sample& a, const Sample& b) { return a.liveBlocks < b.liveBlocks; });
  const Growth growth{static_cast<long long>(highFrame->frame - lowFrame->frame),
                      most->liveBlocks - fewest->liveBlocks, sound.samples.size(),
                      memory.tableReads};
  // The figures, for --gtest_output=xml.
  ::testing::Test::RecordProperty("clicks", static_cast<int>(growth.clicks));
  ::testing::Test::RecordProperty("startUps", static_cast<int>(growth.startUps));
  ::testing::Test::RecordProperty("stackGrowthBytes", static_cast<int>(growth.stackBytes));
  ::testing::Test::RecordProperty("liveBlockGrowth", static_cast<int>(growth.blocks));
  ::testing::Test::RecordProperty("liveBlocksAtLastClick",
                                  static_cast<int>(sound.samples.back().liveBlocks));
  return growth;
}

TEST(MenuGrowth, AThousandMovesAroundTheRing) {
  // Space opens the logo window; every Right then moves to the next entry with a click.
  CyclingKeys keys(PcKey::Char(key::Space), {PcKey::Extended(key::Right)}, 1001);
  const Growth growth = RunAndMeasure(keys);
  EXPECT_EQ(growth.clicks, 1001u);
  EXPECT_EQ(growth.stackBytes, 0) << "the stack grew over the moves";
  EXPECT_EQ(growth.blocks, 0) << "heap blocks piled up over the moves";
}

TEST(MenuGrowth, AThousandRestarts) {
  // Alt+C and Enter start the port report, which restarts the program after any key: the third.
  CyclingKeys keys(std::nullopt,
                   {PcKey::Extended(key::AltC), PcKey::Char(key::Enter), PcKey::Char('x')}, 3000);
  const Growth growth = RunAndMeasure(keys);
  // Every start-up reads the BIOS table (and so does every report).
  EXPECT_GE(growth.startUps, 1001) << "the first start-up and a thousand restarts";
  EXPECT_GE(growth.clicks, 1000u);
  EXPECT_EQ(growth.stackBytes, 0) << "the stack grew over the restarts";
  EXPECT_EQ(growth.blocks, 0) << "heap blocks piled up over the restarts";
}

TEST(MenuGrowth, AThousandWaysBackFromTheWorkout) {
  // Alt+W opens the list; "1" starts the Workout, whose prompt goes back to the menu with Alt+W
  // pending on any key but Enter, and the list is open again for the next "1".
  CyclingKeys keys(PcKey::Extended(key::AltW), {PcKey::Char('1'), PcKey::Char('x')}, 2001);
  const Growth growth = RunAndMeasure(keys);
  EXPECT_EQ(growth.clicks, 1001u);
  EXPECT_EQ(growth.stackBytes, 0) << "the stack grew over the re-entries";
  EXPECT_EQ(growth.blocks, 0) << "heap blocks piled up over the re-entries";
}

}  // namespace
}  // namespace pyx
