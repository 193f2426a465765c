/*
 * Runs the program on a scripted key input and measures whether its stack or heap grows.
 * MeasureGrowth swaps in its own keys, memory and sound: the sound takes a sample each time the
 * chosen tune starts, and the memory counts start-ups. The run ends when the keys are used up and
 * ScriptExhausted unwinds to MeasureGrowth, which then compares the samples.
 */
#include "support/growth_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "fakes/fake_key_input.h"
#include "platform/services/memory_bytes.h"
#include "platform/services/sound.h"
#include "shell/program.h"
#include "support/test_context.h"

namespace pyx::test {
namespace {

struct Sample {
  uintptr_t frame;
  long long liveBlocks;
};

// Notes the stack depth and the live blocks whenever the chosen tune starts; plays nothing.
struct MeasuringSound : Sound {
  MeasuringSound(std::string_view tune, size_t capacity) : sampledTune(tune) {
    // Room is taken before the run, so that storing a sample allocates nothing and cannot disturb
    // the block count it records.
    samples.reserve(capacity);
  }
  // Kept out of line so that the frame address is that of a real call, comparable from one sample
  // to the next.
  [[gnu::noinline]] void PlayTune(std::string_view tune) override {
    if (tune == sampledTune && samples.size() < samples.capacity())
      samples.push_back({reinterpret_cast<uintptr_t>(__builtin_frame_address(0)),
                         liveHeapBlocks.load(std::memory_order_relaxed)});
  }
  void Tone(int, int) override {}
  std::string_view sampledTune;
  std::vector<Sample> samples;
};

// Counts the start-ups by their reading of the BIOS port table.
struct CountingMemory : MemoryBytes {
  explicit CountingMemory(MemoryBytes& inner) : inner(inner) {}
  uint8_t ReadByte(uint32_t address) override {
    // Only the table's first byte is counted, so one pass over the table adds one.
    if (address == kBiosSerialPortTable) ++tableReads;
    return inner.ReadByte(address);
  }
  MemoryBytes& inner;
  long tableReads = 0;
};

}  // namespace

std::optional<PcKey> CyclingKeys::Read(bool wait) {
  if (!wait && comes == Comes::OnlyWhenWaited) return std::nullopt;
  if (delivered == total) throw ScriptExhausted();
  // With a first key, the index runs -1, 0, 1: the first key, then the cycle from its start.
  // Without one it begins at 0. The total includes the first key.
  const long index = first ? delivered - 1 : delivered;
  ++delivered;
  if (index < 0) return first;
  return cycle[static_cast<size_t>(index) % cycle.size()];
}

Growth MeasureGrowth(TestPlatform& platform, KeyInput& keys, const Sampling& sampling) {
  MeasuringSound sound(sampling.tune, sampling.capacity);
  CountingMemory memory(platform.memory);
  TestContext context{platform, {.keys = &keys, .memory = &memory, .sound = &sound}};
  try {
    RunPyx(context);
    ADD_FAILURE() << "the program ended before the key script";
  } catch (const ScriptExhausted&) {
  }
  constexpr size_t kWarmUp = 10;
  // Too few samples to judge: growth is given as 0, so callers must check the sample count as
  // well.
  if (sound.samples.size() <= kWarmUp) return {0, 0, sound.samples.size(), memory.tableReads};
  const auto begin = sound.samples.begin() + kWarmUp;
  // The spread between the extremes is taken, not last minus first, so a passing peak or a drift
  // in either direction shows. The first ten samples are left out.
  const auto [lowFrame, highFrame] =
      std::minmax_element(begin, sound.samples.end(),
                          [](const Sample& a, const Sample& b) { return a.frame < b.frame; });
  const auto [fewest, most] = std::minmax_element(
      begin, sound.samples.end(),
      [](const Sample& a, const Sample& b) { return a.liveBlocks < b.liveBlocks; });
  const Growth growth{static_cast<long long>(highFrame->frame - lowFrame->frame),
                      most->liveBlocks - fewest->liveBlocks, sound.samples.size(),
                      memory.tableReads};
  ::testing::Test::RecordProperty(sampling.countName, static_cast<int>(growth.samples));
  ::testing::Test::RecordProperty("startUps", static_cast<int>(growth.startUps));
  ::testing::Test::RecordProperty("stackGrowthBytes", static_cast<int>(growth.stackBytes));
  ::testing::Test::RecordProperty("liveBlockGrowth", static_cast<int>(growth.blocks));
  ::testing::Test::RecordProperty(sampling.lastLiveBlocksName,
                                  static_cast<int>(sound.samples.back().liveBlocks));
  return growth;
}

}  // namespace pyx::test
