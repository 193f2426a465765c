// The menu loop and the restarts are iterative: a long run must not grow the stack or the heap.
// Measured, not assumed: at every dispatch click the growth meter notes the stack frame address
// and the number of live heap blocks (counted by support/counted_heap.h).

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/services/keys.h"
#include "support/counted_heap.h"
#include "support/growth_meter.h"
#include "support/test_platform.h"

namespace pyx {
namespace {

using test::CyclingKeys;
using test::Growth;

constexpr std::string_view kClick = "o3 l64 t50 c";

// Every sample is a click; the keys come on every read, polls too.
Growth RunAndMeasure(CyclingKeys& keys) {
  test::TestPlatform platform;
  return test::MeasureGrowth(platform, keys, {kClick, 4000, "clicks", "liveBlocksAtLastClick"});
}

TEST(MenuGrowth, AThousandMovesAroundTheRing) {
  // Space opens the logo window; every Right then moves to the next entry with a click.
  CyclingKeys keys(PcKey::Char(key::Space), {PcKey::Extended(key::Right)}, 1001,
                   CyclingKeys::Comes::OnEveryRead);
  const Growth growth = RunAndMeasure(keys);
  EXPECT_EQ(growth.samples, 1001u);
  EXPECT_EQ(growth.stackBytes, 0) << "the stack grew over the moves";
  EXPECT_EQ(growth.blocks, 0) << "heap blocks piled up over the moves";
}

TEST(MenuGrowth, AThousandRestarts) {
  // Alt+C and Enter start the port report, which restarts the program after any key: the third.
  CyclingKeys keys(std::nullopt,
                   {PcKey::Extended(key::AltC), PcKey::Char(key::Enter), PcKey::Char('x')}, 3000,
                   CyclingKeys::Comes::OnEveryRead);
  const Growth growth = RunAndMeasure(keys);
  // Every start-up reads the BIOS table (and so does every report).
  EXPECT_GE(growth.startUps, 1001) << "the first start-up and a thousand restarts";
  EXPECT_GE(growth.samples, 1000u);
  EXPECT_EQ(growth.stackBytes, 0) << "the stack grew over the restarts";
  EXPECT_EQ(growth.blocks, 0) << "heap blocks piled up over the restarts";
}

TEST(MenuGrowth, AThousandWaysBackFromTheWorkout) {
  // Alt+W opens the list; "1" starts the Workout, whose prompt goes back to the menu with Alt+W
  // pending on any key but Enter, and the list is open again for the next "1".
  CyclingKeys keys(PcKey::Extended(key::AltW), {PcKey::Char('1'), PcKey::Char('x')}, 2001,
                   CyclingKeys::Comes::OnEveryRead);
  const Growth growth = RunAndMeasure(keys);
  EXPECT_EQ(growth.samples, 1001u);
  EXPECT_EQ(growth.stackBytes, 0) << "the stack grew over the re-entries";
  EXPECT_EQ(growth.blocks, 0) << "heap blocks piled up over the re-entries";
}

}  // namespace
}  // namespace pyx
