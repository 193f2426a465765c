// The menu loop and the restarts are iterative: a long run must not grow the stack or the heap.
// Measured, not assumed: at every dispatch click the growth meter notes the stack frame address
// and the number of live heap blocks (counted by support/counted_heap.h).

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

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

struct MenuGrowthCase {
  const char* what;  // what the loop went over a thousand times
  std::optional<PcKey> first;
  std::vector<PcKey> cycle;
  long keys;
  size_t samples;       // the clicks: exactly these, or at least these when samplesAtLeast
  bool samplesAtLeast;
  long startUpsAtLeast;  // 0: not counted
};

TEST(MenuGrowth, AThousandRoundsGrowNeitherTheStackNorTheHeap) {
  const MenuGrowthCase cases[] = {
      // Space opens the logo window; every Right then moves to the next entry with a click.
      {"the moves around the ring", PcKey::Char(key::Space), {PcKey::Extended(key::Right)}, 1001,
       1001, false, 0},
      // Alt+C and Enter start the port report, which restarts the program after any key: the
      // third. Every start-up reads the BIOS table (and so does every report): the first
      // start-up and a thousand restarts.
      {"the restarts",
       std::nullopt,
       {PcKey::Extended(key::AltC), PcKey::Char(key::Enter), PcKey::Char('x')},
       3000,
       1000,
       true,
       1001},
      // Alt+W opens the list; "1" starts the Workout, whose prompt goes back to the menu with
      // Alt+W pending on any key but Enter, and the list is open again for the next "1".
      {"the re-entries from the Workout", PcKey::Extended(key::AltW),
       {PcKey::Char('1'), PcKey::Char('x')}, 2001, 1001, false, 0},
  };
  for (const MenuGrowthCase& c : cases) {
    SCOPED_TRACE(c.what);
    CyclingKeys keys(c.first, c.cycle, c.keys, CyclingKeys::Comes::OnEveryRead);
    const Growth growth = RunAndMeasure(keys);
    if (c.samplesAtLeast) {
      EXPECT_GE(growth.samples, c.samples);
    } else {
      EXPECT_EQ(growth.samples, c.samples);
    }
    if (c.startUpsAtLeast > 0) {
      EXPECT_GE(growth.startUps, c.startUpsAtLeast);
    }
    EXPECT_EQ(growth.stackBytes, 0) << "the stack grew over " << c.what;
    EXPECT_EQ(growth.blocks, 0) << "heap blocks piled up over " << c.what;
  }
}

}  // namespace
}  // namespace pyx
