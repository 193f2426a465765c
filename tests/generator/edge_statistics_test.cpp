// The figures over measured edges: percentiles by nearest rank, and the status block's window
// of the last second.

#include "generator/edge_statistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace pyx::generator {
namespace {

TEST(EdgeFigures, PercentilesByNearestRank) {
  struct Case {
    std::vector<int64_t> samples;
    Percentiles expected;
  };
  std::vector<int64_t> thousand;
  // Added in descending order, so the expected figures hold only if the input's order does not
  // matter; once sorted, each value equals its rank, and p99 of 1000 samples is 990.
  for (int64_t i = 1000; i >= 1; --i) thousand.push_back(i);
  const Case cases[] = {
      {{}, {0, 0, 0, 0, 0}},
      {{7}, {1, 7, 7, 7, 7}},
      {{3, 1, 2}, {3, 2, 3, 3, 3}},
      {thousand, {1000, 500, 990, 999, 1000}},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> samples = c.samples;
    const Percentiles got = PercentilesOf(samples);
    SCOPED_TRACE(::testing::Message() << c.samples.size() << " samples");
    EXPECT_EQ(got.count, c.expected.count);
    EXPECT_EQ(got.p50, c.expected.p50);
    EXPECT_EQ(got.p99, c.expected.p99);
    EXPECT_EQ(got.p999, c.expected.p999);
    EXPECT_EQ(got.max, c.expected.max);
  }
}

TEST(EdgeFigures, TheLastSecondKeepsItsEdgesAndLateOnesAreCountedForGood) {
  RecentEdges recent;
  auto edge = [](int64_t atNs, int64_t errorNs, int64_t writeNs) {
    // The deadline is set back from the write's return, so the expected error is return minus
    // deadline, whatever the write's width.
    return EdgeRecord{0, atNs - errorNs, atNs - writeNs, atNs, 0, true, true,
                      EdgeRecord::Kind::Scheduled};
  };
  recent.Add(edge(100 * kNanosPerMilli, 50 * kNanosPerMicro, 2000));  // late
  recent.Add(edge(900 * kNanosPerMilli, 300, 1000));
  recent.Add(edge(1000 * kNanosPerMilli, 100, 3000));
  // Its deadline of 0 would make an error of 1050 ms; the count of 2 and maximum of 300 below show
  // that a final write is left out.
  recent.Add(EdgeRecord{0, 0, 0, 1050 * kNanosPerMilli, 0, false, true, EdgeRecord::Kind::Final});
  // The window now starts at 200 ms: the edge at 100 ms drops out, yet stays in the late count.
  recent.Trim(1200 * kNanosPerMilli);
  const Percentiles errors = recent.errors();
  EXPECT_EQ(errors.count, 2u);
  EXPECT_EQ(errors.max, 300);
  EXPECT_EQ(recent.lateEdges(), 1u);

  // All five edges lie within the second, so only the cap of 2 drops any; a maximum of 5 shows the
  // newest is kept.
  RecentEdges capped(kNanosPerSecond, 2);
  for (int64_t i = 1; i <= 5; ++i) capped.Add(edge(i * kNanosPerMicro, i, 0));
  capped.Trim(5 * kNanosPerMicro);
  EXPECT_EQ(capped.errors().count, 2u);
  EXPECT_EQ(capped.errors().max, 5);
}

}  // namespace
}  // namespace pyx::generator
