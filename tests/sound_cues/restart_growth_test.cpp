// A thousand failures through the error handler, and a thousand Esc restarts from the form:
// each restart unwinds to the top-level loop, so neither the stack nor the heap may grow.
// Measured, not assumed: at a tune every round plays, the growth meter notes the stack frame
// address and the number of live heap blocks (counted by support/counted_heap.h).

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/services/error_code.h"
#include "platform/services/keys.h"
#include "support/counted_heap.h"
#include "support/growth_meter.h"
#include "support/test_platform.h"

namespace pyx {
namespace {

using test::Growth;

constexpr std::string_view kClick = "o3 l64 t50 c";
constexpr std::string_view kStatusPromptTune = "t100 l20 o2 aca";

// Runs the whole program, COM1 at 3F8, on the key cycle until the keys are used up.
Growth RunAndMeasure(std::vector<PcKey> cycle, long rounds, std::string_view sampledTune,
                     const std::function<void(test::TestPlatform&)>& fault) {
  test::TestPlatform platform;
  platform.memory.SetBiosPorts({0x3F8, 0, 0, 0});
  fault(platform);
  const long keysPerRound = static_cast<long>(cycle.size());
  test::CyclingKeys keys(std::nullopt, std::move(cycle), rounds * keysPerRound,
                         test::CyclingKeys::Comes::OnlyWhenWaited);
  return test::MeasureGrowth(platform, keys,
                             {sampledTune, 2000, "samples", "liveBlocksAtLastSample"});
}

PcKey C(char c) { return PcKey::Char(static_cast<uint8_t>(c)); }
const PcKey kEnter = PcKey::Char(key::Enter);

struct RestartGrowthCase {
  const char* what;  // what ended each of the thousand rounds
  std::vector<PcKey> cycle;
  std::string_view sampledTune;  // played once a round
  std::function<void(test::TestPlatform&)> fault;
};

TEST(RestartGrowth, AThousandRestartsGrowNeitherTheStackNorTheHeap) {
  const RestartGrowthCase cases[] = {
      // Alt+W, port 1, Enter: the first write fails, the status row says "Device Unable !",
      // and the key that answers it restarts the program.
      {"a line that fails in the Workout",
       {PcKey::Extended(key::AltW), C('1'), kEnter, C('x')},
       kStatusPromptTune,
       [](test::TestPlatform& platform) { platform.ports.FailWith(error::kDeviceIoError); }},
      {"a parameter file that cannot be written",
       {PcKey::Extended(key::AltD), kEnter, C('1'), kEnter, C('2'), kEnter, C('1'), kEnter,
        C('Y'), kEnter, C('x')},
       kStatusPromptTune,
       [](test::TestPlatform& platform) { platform.files.FailWritesWith(error::kDiskFull); }},
      // Alt+D and Enter open the form; a few digits in t1, then Esc starts the program afresh.
      // The sample is the one click a round, at Alt+D.
      {"Esc in the form",
       {PcKey::Extended(key::AltD), kEnter, C('1'), C('2'), PcKey::Char(key::Esc)},
       kClick,
       [](test::TestPlatform&) {}},
  };
  for (const RestartGrowthCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Growth growth = RunAndMeasure(c.cycle, 1000, c.sampledTune, c.fault);
    EXPECT_EQ(growth.samples, 1000u) << "one sample every round";
    EXPECT_EQ(growth.startUps, 1001) << "the first start-up and a restart after each round";
    EXPECT_EQ(growth.stackBytes, 0) << "the stack grew over the restarts";
    EXPECT_EQ(growth.blocks, 0) << "heap blocks piled up over the restarts";
  }
}

}  // namespace
}  // namespace pyx
