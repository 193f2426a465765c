// A thousand failures through the error handler, and a thousand Esc restarts from the form:
// each restart unwinds to the top-level loop, so neither the stack nor the heap may grow.
// Measured, not assumed: at a tune every round plays, the test notes the stack frame address
// and the number of live heap blocks, counted by the global allocation functions below.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/error_code.h"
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
constexpr std::string_view kStatusPromptTune = "t100 l20 o2 aca";

// Keys that come only when waited for (nothing is ever typed ahead, so the fields' flush of
// typeahead finds none), repeating a cycle without holding the keys in memory.
struct CyclingKeys : KeyInput {
  CyclingKeys(std::vector<PcKey> cycle, long total) : cycle(std::move(cycle)), total(total) {}
  std::optional<PcKey> Read(bool wait) override {
    if (!wait) return std::nullopt;
    if (delivered == total) throw ScriptExhausted();
    return cycle[static_cast<size_t>(delivered++) % cycle.size()];
  }
  std::vector<PcKey> cycle;
  long total;
  long delivered = 0;
};

struct Sample {
  uintptr_t frame;
  long long liveBlocks;
};

// Notes the stack depth and the live blocks whenever the chosen tune starts; plays nothing.
struct MeasuringSound : Sound {
  explicit MeasuringSound(std::string_view tune) : sampledTune(tune) { samples.reserve(2000); }
  [[gnu::noinline]] void PlayTune(std::string_view tune) override {
    if (tune == sampledTune && samples.size() < samples.capacity())
      samples.push_back({reinterpret_cast<uintptr_t>(__builtin_frame_address(0)),
                         liveBlocks.load(std::memory_order_relaxed)});
  }
  void Tone(int, int) override {}
  std::string_view sampledTune;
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
  long long stackBytes;  // deepest sampled frame minus the shallowest
  long long blocks;      // most live blocks at a sample minus the fewest
  size_t samples;
  long startUps;
};

// Runs the whole program, COM1 at 3F8, on the key cycle until the keys are used up, and
// compares every sample after the first few (which may still set up what lives for the whole
// run) with each other.
Growth RunAndMeasure(std::vector<PcKey> cycle, long rounds, std::string_view sampledTune,
                     const std::function<void(test::TestPlatform&)>& fault) {
  test::TestPlatform platform;
  platform.memory.SetBiosPorts({0x3F8, 0, 0, 0});
  fault(platform);
  const long keysPerRound = static_cast<long>(cycle.size());
  CyclingKeys keys(std::move(cycle), rounds * keysPerRound);
  Keyboard keyboard(keys, platform.console);
  MeasuringSound sound(sampledTune);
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
  ::testing::Test::RecordProperty("samples", static_cast<int>(growth.samples));
  ::testing::Test::RecordProperty("startUps", static_cast<int>(growth.startUps));
  ::testing::Test::RecordProperty("stackGrowthBytes", static_cast<int>(growth.stackBytes));
  ::testing::Test::RecordProperty("liveBlockGrowth", static_cast<int>(growth.blocks));
  ::testing::Test::RecordProperty("liveBlocksAtLastSample",
                                  static_cast<int>(sound.samples.back().liveBlocks));
  return growth;
}

PcKey C(char c) { return PcKey::Char(static_cast<uint8_t>(c)); }
const PcKey kEnter = PcKey::Char(key::Enter);

TEST(RestartGrowth, AThousandLinesThatFailInTheWorkout) {
  // Alt+W, port 1, Enter: the first write fails, the status row says "Device Unable !", and
  // the key that answers it restarts the program.
  const Growth growth = RunAndMeasure({PcKey::Extended(key::AltW), C('1'), kEnter, C('x')}, 1000,
                                      kStatusPromptTune, [](test::TestPlatform& platform) {
                                        platform.ports.FailWith(error::kDeviceIoError);
                                      });
  EXPECT_EQ(growth.samples, 1000u) << "every round ends on the status row";
  EXPECT_EQ(growth.startUps, 1001) << "the first start-up and a restart after each failure";
  EXPECT_EQ(growth.stackBytes, 0) << "the stack grew over the failures";
  EXPECT_EQ(growth.blocks, 0) << "heap blocks piled up over the failures";
}

TEST(RestartGrowth, AThousandParameterFilesThatCannotBeWritten) {
  const Growth growth = RunAndMeasure(
      {PcKey::Extended(key::AltD), kEnter, C('1'), kEnter, C('2'), kEnter, C('1'), kEnter, C('Y'),
       kEnter, C('x')},
      1000, kStatusPromptTune,
      [](test::TestPlatform& platform) { platform.files.FailWritesWith(error::kDiskFull); });
  EXPECT_EQ(growth.samples, 1000u) << "every round ends on the status row";
  EXPECT_EQ(growth.startUps, 1001);
  EXPECT_EQ(growth.stackBytes, 0) << "the stack grew over the failures";
  EXPECT_EQ(growth.blocks, 0) << "heap blocks piled up over the failures";
}

TEST(RestartGrowth, AThousandEscRestartsFromTheForm) {
  // Alt+D and Enter open the form; a few digits in t1, then Esc starts the program afresh.
  const Growth growth = RunAndMeasure(
      {PcKey::Extended(key::AltD), kEnter, C('1'), C('2'), PcKey::Char(key::Esc)}, 1000, kClick,
      [](test::TestPlatform&) {});
  EXPECT_EQ(growth.samples, 1000u) << "one click a round, at Alt+D";
  EXPECT_EQ(growth.startUps, 1001) << "the first start-up and a restart after each Esc";
  EXPECT_EQ(growth.stackBytes, 0) << "the stack grew over the restarts";
  EXPECT_EQ(growth.blocks, 0) << "heap blocks piled up over the restarts";
}

}  // namespace
}  // namespace pyx
