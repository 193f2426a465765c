// The summary of a run without the screen: its figures over the whole run, and its two forms.

#include "generator/run_summary.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "generator/edge_statistics.h"

namespace pyx::generator {
namespace {

// The histogram's percentiles against the exact ones of the same samples: exact below 1024 ns,
// within 0.2 % above.
TEST(ErrorHistogram, PercentilesAreThoseOfTheSamplesWithinItsResolution) {
  struct Case {
    const char* name;
    std::vector<int64_t> samples;
  };
  // The fixed seed and plain modulo give the same 20000 samples on every run and platform; a
  // standard distribution may differ between library implementations.
  std::mt19937_64 random(7);
  std::vector<int64_t> spread;
  for (int i = 0; i < 20000; ++i)
    spread.push_back(static_cast<int64_t>(random() % 5'000'000));
  // The short lists sit on the edges of the histogram's precision: 1023 is the last value that
  // must come back exactly, and 1024 and 2048 are powers of two where rounding may set in or
  // change.
  const Case cases[] = {
      {"one sample", {500}},
      {"small exact values", {0, 1, 2, 3, 4, 5, 6, 7, 8, 1023}},
      {"around the first power of two", {1023, 1024, 1025, 2047, 2048, 2049}},
      {"early edges count as 0", {-50, -1, 0, 10}},
      {"a wide spread up to 5 ms", spread},
      {"a stall of an hour", {100, 200, 3'600'000'000'000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorHistogram histogram;
    std::vector<int64_t> clipped;
    // The reference gets negative samples raised to 0 because the histogram counts them that way:
    // -50 and -1 both become 0, and they still add to the count.
    for (int64_t sample : c.samples) {
      histogram.Add(sample);
      clipped.push_back(std::max<int64_t>(sample, 0));
    }
    const Percentiles exact = PercentilesOf(clipped);
    EXPECT_EQ(histogram.count(), c.samples.size());
    // Only the percentiles may be rounded. The maximum must be exact even for the hour's stall of
    // 3'600'000'000'000 ns.
    EXPECT_EQ(histogram.max(), exact.max);
    for (auto [fraction, wanted] : {std::pair{0.5, exact.p50}, {0.99, exact.p99}}) {
      const int64_t got = histogram.Percentile(fraction);
      // A percentile may be rounded down but never up. The lower bound allows one part in 512 and
      // 1 ns more: for an exact value of 2048 it is 2048 - 4 - 1, so 2043 to 2048 pass.
      EXPECT_LE(got, wanted) << fraction;
      EXPECT_GE(static_cast<double>(got), static_cast<double>(wanted) * (1 - 1.0 / 512) - 1)
          << fraction;
      // The bound above is too loose for small values: for an exact 500 it would let 499 through.
      if (wanted < 1024) {
        EXPECT_EQ(got, wanted) << fraction;
      }
    }
  }
}

// Builds a scheduled record whose last time is errorNs after the schedule and whose time before
// that is 100 ns earlier. The error expected of the summary is measured to the later one: taken to
// the earlier, an errorNs of 2'000'000 would come out as 1'999'900.
EdgeRecord Edge(uint64_t index, int64_t scheduledNs, int64_t errorNs, uint64_t missedBefore = 0) {
  return EdgeRecord{index, scheduledNs, scheduledNs + errorNs - 100, scheduledNs + errorNs,
                    missedBefore, index % 2 == 0, true, EdgeRecord::Kind::Scheduled};
}

// The counts and the run's time are the engine's own; the edge errors are over the records
// the ring kept, and the summary says how many those were.
TEST(RunSummary, TheEnginesCountsAndTimesWithTheErrorsOfTheRecordsKept) {
  RunSummary summary;
  summary.Add(Edge(0, 2'000'000, 800));
  summary.Add(Edge(1, 3'000'000, 1'500));
  summary.Add(Edge(4, 6'000'000, 300, 2));  // two given up before this one
  summary.Add(Edge(5, 7'000'000, 2'000'000));
  // The final record has no schedule to be late for. Were it counted like the others, its error
  // would be 7.5 s and would replace the maximum; the count of 4 and the maximum of 2'000'000
  // below show that it is left out.
  summary.Add(EdgeRecord{6, 0, 7'500'000'000, 7'500'000'000, 0, false, true,
                         EdgeRecord::Kind::Final});
  EngineStatus status;
  status.pulses = 3;
  status.edges = 6;  // two of them dropped by the ring
  status.missed = 2;
  status.firstEdgeNs = 2'000'800;
  status.endNs = 7'500'000'000;
  status.finalWrite = FinalWrite::Done;
  status.realTimeAllowed = status.realTime = status.memoryLocked = true;
  status.usableCpus = 15;
  // The dropped=2 expected below is the engine's 6 edges less the 4 scheduled records added above;
  // the final record does not enter into it.
  summary.TakeEngineAccount(status);
  EXPECT_EQ(summary.errors.count(), 4u);
  EXPECT_EQ(summary.errors.max(), 2'000'000);
  // The time runs from the first edge itself, not from its schedule 800 ns before, to the end:
  // 7'497'999'200 ns, which the summary cuts to 7.497999.
  EXPECT_DOUBLE_EQ(summary.seconds(), (7'500'000'000 - 2'000'800) / 1e9);
  // With errors of 300, 800, 1500 and 2'000'000 ns the median is the sample 800, not the mean of
  // the middle two, so p50 is written as 0.8.
  EXPECT_EQ(SummaryLine(summary),
            "pulses=3 edges=6 missed=2 p50_us=0.8 p99_us=2000.0 max_us=2000.0 seconds=7.497999 "
            "realtime=yes memory_locked=yes cpus=15 spin_capped=no dropped=2 percentiles_over=4 "
            "line_follows=yes final_write=done line=rts");
  // Here realtime stays a word, since it has three states (yes, no, refused), while the two-state
  // fields turn from yes and no into true and false.
  EXPECT_EQ(SummaryJson(summary),
            "{\"pulses\":3,\"edges\":6,\"missed\":2,\"p50_us\":0.8,\"p99_us\":2000.0,"
            "\"max_us\":2000.0,\"seconds\":7.497999,\"realtime\":\"yes\","
            "\"memory_locked\":true,\"cpus\":15,\"spin_capped\":false,\"dropped\":2,"
            "\"percentiles_over\":4,\"line_follows\":true,\"final_write\":\"done\","
            "\"line\":\"rts\"}");
}

TEST(RunSummary, ARunWithNoEdgeSaysNoughtEverywhere) {
  // A summary that was given neither records nor an engine account must still print, with no
  // percentile or duration worked out from missing data.
  EXPECT_EQ(SummaryLine(RunSummary{}),
            "pulses=0 edges=0 missed=0 p50_us=0.0 p99_us=0.0 max_us=0.0 seconds=0.000000 "
            "realtime=refused memory_locked=no cpus=0 spin_capped=no dropped=0 "
            "percentiles_over=0 line_follows=yes final_write=pending line=rts");
}

// The last fields: a line too slow for its half periods, the ways the final write ends, and
// the output the wave was on.
TEST(RunSummary, SaysWhetherTheLineCouldFollowHowTheFinalWriteWentAndWhichOutputCarriedIt) {
  struct Case {
    // The opposite sense of the field printed: true here gives line_follows=no.
    bool couldNotFollow;
    FinalWrite finalWrite;
    WaveLine waveLine;
    const char* line;
    const char* json;
  };
  const Case cases[] = {
      {false, FinalWrite::Done, WaveLine::Rts, "line_follows=yes final_write=done line=rts",
       "\"line_follows\":true,\"final_write\":\"done\",\"line\":\"rts\"}"},
      {true, FinalWrite::Failed, WaveLine::Dtr, "line_follows=no final_write=failed line=dtr",
       "\"line_follows\":false,\"final_write\":\"failed\",\"line\":\"dtr\"}"},
      {false, FinalWrite::Skipped, WaveLine::Pair,
       "line_follows=yes final_write=skipped line=pair",
       "\"line_follows\":true,\"final_write\":\"skipped\",\"line\":\"pair\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EngineStatus status;
    status.lineCouldNotFollow = c.couldNotFollow;
    status.finalWrite = c.finalWrite;
    status.line = c.waveLine;
    RunSummary summary;
    summary.TakeEngineAccount(status);
    const std::string line = SummaryLine(summary);
    // Comparing the tail, not searching, also proves that nothing follows these fields when there
    // is no measurement.
    EXPECT_EQ(line.substr(line.size() - std::string(c.line).size()), c.line);
    const std::string json = SummaryJson(summary);
    EXPECT_EQ(json.substr(json.size() - std::string(c.json).size()), c.json);
  }
}

// An ordinary user under the default limits, on one CPU; and root spinning through short halves.
TEST(RunSummary, SaysWhatTheSystemGaveTheTimingThread) {
  struct Case {
    bool allowed, realTime, locked;
    int cpus;
    bool capped;
    const char* line;
    const char* json;
  };
  // Refused means that real time was not allowed; no means that it was allowed but is not in
  // effect.
  const Case cases[] = {
      {false, false, false, 1, true, "realtime=refused memory_locked=no cpus=1 spin_capped=yes ",
       "\"realtime\":\"refused\",\"memory_locked\":false,\"cpus\":1,\"spin_capped\":true,"},
      {true, false, true, 2, false, "realtime=no memory_locked=yes cpus=2 spin_capped=no ",
       "\"realtime\":\"no\",\"memory_locked\":true,\"cpus\":2,\"spin_capped\":false,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EngineStatus status;
    status.realTimeAllowed = c.allowed;
    status.realTime = c.realTime;
    status.memoryLocked = c.locked;
    status.usableCpus = c.cpus;
    status.spinCapped = c.capped;
    RunSummary summary;
    // These fields can be taken without the rest of the engine's account, though TakeEngineAccount
    // brings them too, as the first summary test shows.
    summary.TakeRights(status);
    EXPECT_NE(SummaryLine(summary).find(c.line), std::string::npos) << SummaryLine(summary);
    EXPECT_NE(SummaryJson(summary).find(c.json), std::string::npos) << SummaryJson(summary);
  }
}

// A run that measured an input: its fields after every other, the same names in the line and
// in the JSON object within; a figure with nothing to be over is none (null).
TEST(RunSummary, TheMeasurementComesAfterEveryOtherField) {
  EchoFigures measured;
  measured.input = ModemInput::Dsr;
  measured.polarity = Polarity::Inverted;
  // The order is edges back, edges lost, p50, p99 and maximum, the times in nanoseconds.
  measured.rises = {100, 2, 35'000, 35'400, 36'100};
  // A maximum below its own percentiles could not come from real samples; it makes the output show
  // a negative figure, -0.9.
  measured.falls = {99, 3, 80'000, 80'200, -900};
  measured.extra = 4;
  measured.highChangeNs = 45'000;
  measured.lowChangeNs = -30;  // rounds to nothing, written without a sign
  // The resolution is written to three decimals, as 0.128; the single decimal of the other figures
  // would leave 0.1.
  measured.resolutionNs = 128;
  RunSummary summary;
  summary.measurement = measured;
  const std::string line = SummaryLine(summary);
  const std::string fields =
      " final_write=pending line=rts measured=dsr polarity=inverted rises_back=100 rises_lost=2 "
      "falls_back=99 falls_lost=3 extra=4 rise_p50_us=35.0 rise_p99_us=35.4 rise_max_us=36.1 "
      "fall_p50_us=80.0 fall_p99_us=80.2 fall_max_us=-0.9 high_change_us=45.0 "
      "low_change_us=0.0 resolution_us=0.128";
  EXPECT_EQ(line.substr(line.size() - fields.size()), fields);
  const std::string json = SummaryJson(summary);
  // The first closing brace ends the measurement, the second the whole summary.
  const std::string object =
      "\"final_write\":\"pending\",\"line\":\"rts\",\"measurement\":{\"input\":\"dsr\",\"polarity\":\"inverted\","
      "\"rises_back\":100,\"rises_lost\":2,\"falls_back\":99,\"falls_lost\":3,\"extra\":4,"
      "\"rise_p50_us\":35.0,\"rise_p99_us\":35.4,\"rise_max_us\":36.1,\"fall_p50_us\":80.0,"
      "\"fall_p99_us\":80.2,\"fall_max_us\":-0.9,\"high_change_us\":45.0,"
      "\"low_change_us\":0.0,\"resolution_us\":0.128}}";
  EXPECT_EQ(json.substr(json.size() - object.size()), object);

  summary.measurement = EchoFigures{};
  // Edges were lost and none came back: the counts are still written as numbers, but the times
  // have no samples and must read none, not 0.0.
  summary.measurement->rises.lost = summary.measurement->falls.lost = 10;
  const std::string nothing = SummaryLine(summary);
  EXPECT_NE(nothing.find(" measured=cts polarity=unknown rises_back=0 rises_lost=10 falls_back=0 "
                         "falls_lost=10 extra=0 rise_p50_us=none "),
            std::string::npos);
  // The 18 is the length of the expected text, as is the 43 below; each must change with its
  // string.
  EXPECT_EQ(nothing.substr(nothing.size() - 18), "resolution_us=none");
  const std::string empty = SummaryJson(summary);
  EXPECT_EQ(empty.substr(empty.size() - 43), "\"low_change_us\":null,\"resolution_us\":null}}");
}

}  // namespace
}  // namespace pyx::generator
