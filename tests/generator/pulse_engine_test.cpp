#include "generator/pulse_engine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine_rig.h"

namespace pyx::generator {
namespace {

using test::EngineRig;
using test::LineChange;

constexpr int64_t kMicro = kNanosPerMicro;
// With the default options the first edge comes 2 ms after the start.
constexpr int64_t kT0 = 2 * kNanosPerMilli;

// The wave as (µs after the first edge, RTS); DTR is asserted throughout.
std::vector<LineChange> Wave(std::initializer_list<std::pair<int64_t, bool>> edges,
                             int64_t t0Ns = kT0) {
  std::vector<LineChange> changes;
  for (auto [micros, rts] : edges) changes.push_back({t0Ns + micros * kMicro, true, rts});
  return changes;
}

// The wave a run of half periods makes, starting with +12 V.
std::vector<LineChange> WaveOfHalves(const std::vector<int64_t>& halvesUs) {
  std::vector<LineChange> changes;
  int64_t atNs = kT0;
  bool rts = true;
  for (int64_t half : halvesUs) {
    changes.push_back({atNs, true, rts});
    atNs += half * kMicro;
    rts = !rts;
  }
  return changes;
}

TEST(EngineTest, EdgesComeExactlyOnTheSchedule) {
  EngineRig rig(1000, 500);
  EXPECT_EQ(rig.RunUntil(kT0 + 4200 * kMicro),
            Wave({{0, true}, {1000, false}, {1500, true}, {2500, false}, {3000, true},
                  {4000, false}}));
  std::vector<EdgeRecord> records = rig.Records();
  ASSERT_EQ(records.size(), 7u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(records[i].index, i);
    EXPECT_EQ(records[i].kind, EdgeRecord::Kind::Scheduled);
    EXPECT_EQ(records[i].errorNs(), 0) << "edge " << i;
  }
  EXPECT_EQ(records[6].kind, EdgeRecord::Kind::Final);
}

TEST(EngineTest, EscLeavesTheLineAtMinus12VoltsWithDtrAsserted) {
  struct Case {
    const char* name;
    bool reverse;
    int64_t stopUs;  // after the first edge
  };
  const Case cases[] = {
      {"normal, in the t1 level (+12 V)", false, 5000},
      {"reversed, in the t2 level (+12 V)", true, 12500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig(10000, 5000);
    if (c.reverse) rig.clock.At(kT0 + 2000 * kMicro, [&] { rig.engine.Reverse(); });
    rig.RunUntil(kT0 + c.stopUs * kMicro);
    ASSERT_FALSE(rig.line.changes.empty());
    const LineChange last = rig.line.changes.back();
    EXPECT_TRUE(last.dtr);
    EXPECT_FALSE(last.rts);
    EXPECT_GE(last.timeNs, kT0 + c.stopUs * kMicro);
    EXPECT_TRUE(rig.engine.status().finished);
    EXPECT_TRUE(rig.engine.failure().empty());
  }
}

TEST(EngineTest, LengtheningCountsFromTheNextHalfPeriodOfThatLevel) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, int>> keys;  // (µs after the first edge, 1 for t1 or 2 for t2)
    std::vector<int64_t> halves;
  };
  // The first t1 half period runs from 0 to 10000 µs, the first t2 one from 10000 to 15000.
  const Case cases[] = {
      {"F3 in a t1 half period", {{5000, 1}}, {10000, 5000, 10001, 5000, 10001, 5000}},
      {"F3 in a t2 half period", {{12500, 1}}, {10000, 5000, 10001, 5000, 10001, 5000}},
      {"F4 in a t1 half period", {{5000, 2}}, {10000, 5001, 10000, 5001, 10000, 5001}},
      {"F4 in a t2 half period", {{12500, 2}}, {10000, 5000, 10000, 5001, 10000, 5001}},
      {"F3 twice", {{5000, 1}, {6000, 1}}, {10000, 5000, 10002, 5000, 10002, 5000}},
      {"F3 and F4", {{12500, 1}, {12600, 2}}, {10000, 5000, 10001, 5001, 10001, 5001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig(10000, 5000);
    for (auto [micros, which] : c.keys) {
      rig.clock.At(kT0 + micros * kMicro, [&rig, which = which] {
        which == 1 ? rig.engine.LengthenT1() : rig.engine.LengthenT2();
      });
    }
    int64_t endNs = kT0;
    for (int64_t half : c.halves) endNs += half * kMicro;
    rig.RunUntil(endNs - 1000 * kMicro);
    rig.line.changes.pop_back();  // Esc's
    EXPECT_EQ(rig.line.changes, WaveOfHalves(c.halves));
  }
}

TEST(EngineTest, PauseHoldsTheLevelAndResumeStartsAFreshScheduleWithTheOtherLevel) {
  EngineRig rig(10000, 10000);
  PulseEngine& engine = rig.engine;
  const int64_t pauseNs = kT0 + 15000 * kMicro;  // in the first t2 half period: -12 V
  const int64_t resumeNs = kT0 + 100000 * kMicro;
  rig.clock.At(pauseNs, [&] { engine.TogglePause(); });
  bool pausedShown = false;
  rig.clock.At(kT0 + 50000 * kMicro, [&] { pausedShown = engine.status().paused; });
  rig.clock.At(resumeNs, [&] { engine.TogglePause(); });
  std::vector<LineChange> edges = rig.RunUntil(resumeNs + 45000 * kMicro);

  EXPECT_TRUE(pausedShown);
  ASSERT_GE(edges.size(), 6u);
  EXPECT_EQ(std::vector<LineChange>(edges.begin(), edges.begin() + 2),
            Wave({{0, true}, {10000, false}}));
  // Nothing during the pause; then +12 V, within a sleep and the start lead of the resume.
  const int64_t restartNs = edges[2].timeNs;
  EXPECT_GE(restartNs, resumeNs);
  EXPECT_LE(restartNs, resumeNs + rig.options.longestSleepNs + rig.options.startLeadNs);
  EXPECT_EQ(std::vector<LineChange>(edges.begin() + 2, edges.begin() + 6),
            Wave({{0, true}, {10000, false}, {20000, true}, {30000, false}}, restartNs));
}

TEST(EngineTest, ReverseSwapsTheLevelsFromTheNextEdge) {
  EngineRig rig(10000, 5000);
  PulseEngine& engine = rig.engine;
  rig.clock.At(kT0 + 5000 * kMicro, [&] { engine.Reverse(); });   // in a t1 half period
  rig.clock.At(kT0 + 27000 * kMicro, [&] { engine.Reverse(); });  // in a t2 half period
  bool reversedShown = false;
  rig.clock.At(kT0 + 20000 * kMicro, [&] { reversedShown = engine.status().reversed; });
  // Reversed, t1 is -12 V and t2 +12 V: the first +12 V runs on through the t2 half period.
  EXPECT_EQ(rig.RunUntil(kT0 + 43000 * kMicro),
            Wave({{0, true}, {10000, true}, {15000, false}, {25000, true}, {30000, true},
                  {40000, false}}));
  EXPECT_TRUE(reversedShown);
  EXPECT_FALSE(engine.status().reversed);
}

TEST(EngineTest, TheChosenLineCarriesTheWaveReversedTooAndEndsAtMinus12Volts) {
  struct Case {
    WaveLine line;
    OutputLevels high, low;  // DTR and RTS as written for the wave at +12 V and at -12 V
  };
  const Case cases[] = {
      {WaveLine::Rts, {.dtr = true, .rts = true}, {.dtr = true, .rts = false}},
      {WaveLine::Dtr, {.dtr = true, .rts = true}, {.dtr = false, .rts = true}},
      {WaveLine::Pair, {.dtr = false, .rts = true}, {.dtr = true, .rts = false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(WaveLineName(c.line)));
    EngineRig rig(1000, 500, {.line = c.line});
    // Reversed in the first t2 half period: its edge at 1500 µs keeps -12 V.
    rig.clock.At(kT0 + 1200 * kMicro, [&] { rig.engine.Reverse(); });
    rig.RunUntil(kT0 + 4200 * kMicro);
    auto at = [&c](int64_t micros, bool high) {
      const OutputLevels& levels = high ? c.high : c.low;
      return LineChange{kT0 + micros * kMicro, levels.dtr, levels.rts};
    };
    const std::vector<LineChange> scheduled = {at(0, true),     at(1000, false), at(1500, false),
                                               at(2500, true),  at(3000, false), at(4000, true)};
    const std::vector<LineChange>& changes = rig.line.changes;
    ASSERT_EQ(changes.size(), scheduled.size() + 1);
    EXPECT_EQ(std::vector<LineChange>(changes.begin(), changes.end() - 1), scheduled);
    const LineChange final = changes.back();
    EXPECT_EQ(std::pair(final.dtr, final.rts), std::pair(c.low.dtr, c.low.rts)) << "final write";
    // What the trace and the screen are told is what was written.
    const std::vector<EdgeRecord> records = rig.Records();
    ASSERT_EQ(records.size(), changes.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(std::pair(records[i].dtr, records[i].rts),
                std::pair(changes[i].dtr, changes[i].rts))
          << "record " << i;
    }
    EXPECT_EQ(records.back().kind, EdgeRecord::Kind::Final);
  }
}

TEST(EngineTest, AStallLongerThanAHalfPeriodGivesNoBurstAndCountsTheMissedEdges) {
  struct Case {
    const char* name;
    uint64_t halfUs;
    int64_t stallAtNs;  // after the first edge
    int64_t stallNs;
    std::vector<LineChange> edges;  // those written from the stall on
    uint64_t missed;
  };
  const Case cases[] = {
      // Edges at 2000 and 3000 µs are given up; the one due at 4000 comes as the machine
      // wakes at 4500, with the level the schedule has then; 5000 and 6000 are on time again.
      {"three half periods while asleep", 1000, 1500 * kMicro, 3000 * kMicro,
       Wave({{4500, true}, {5000, false}, {6000, true}}), 2},
      {"three half periods while spinning", 10, 15 * kMicro, 30 * kMicro,
       Wave({{45, true}, {50, false}, {60, true}}), 2},
      // An hour of 1 µs edges is given up at once, not one by one, and in whole periods: the
      // edge written next changes the level (a fall would find the line low already).
      {"an hour of 1 µs half periods", 1, 1500, 3600 * kNanosPerSecond,
       Wave({{3600000001, true}}, kT0 + 500), 3600000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig(c.halfUs, c.halfUs);
    rig.clock.StallAt(kT0 + c.stallAtNs, c.stallNs);
    const int64_t stopNs = c.edges.back().timeNs + 1;
    std::vector<LineChange> fromStall;
    for (const LineChange& change : rig.RunUntil(stopNs))
      if (change.timeNs > kT0 + c.stallAtNs) fromStall.push_back(change);
    EXPECT_EQ(fromStall, c.edges);
    EXPECT_EQ(rig.engine.status().missed, c.missed);
    uint64_t missedInRecords = 0;
    for (const EdgeRecord& record : rig.Records()) missedInRecords += record.missedBefore;
    EXPECT_EQ(missedInRecords, c.missed);
  }
}

TEST(EngineTest, TheLongestHalfPeriodsAreScheduledInWholeNanoseconds) {
  // Well past 32-bit nanoseconds: 2146999999 µs and the largest the file can hold.
  EngineRig rig(2146999999, 4294967295);
  EXPECT_EQ(rig.RunUntil(kT0 + (2 * 2146999999LL + 4294967295LL + 1) * kMicro),
            Wave({{0, true},
                  {2146999999, false},
                  {2146999999LL + 4294967295LL, true},
                  {2 * 2146999999LL + 4294967295LL, false}}));
}

TEST(EngineTest, HalfPeriodsTooShortToSleepInAreSpunUnderOrdinaryScheduling) {
  struct Case {
    uint64_t t1Us, t2Us;
    bool realTime;
    bool sleeps;
  };
  // The margin starts at 200 µs: a half period under 400 µs is spun through.
  const Case cases[] = {
      {10, 10, false, false},
      {300, 300, false, false},
      {1000, 1000, true, true},
      {100, 900, true, true},  // spins 100 + 200 µs of 1000
  };
  EngineOptions fixedMargin;
  fixedMargin.minMarginNs = fixedMargin.maxMarginNs = fixedMargin.initialMarginNs;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.t1Us << "/" << c.t2Us << " µs");
    EngineRig rig(c.t1Us, c.t2Us, fixedMargin);
    test::FakeEdgeClock& clock = rig.clock;
    clock.At(kT0 + 10 * kNanosPerMilli, [&] {
      clock.sleeps = 0;
      rig.engine.Stop();
    });
    clock.At(kT0 + 5 * kNanosPerMilli, [&] { clock.sleeps = 0; });
    clock.At(kT0 + 9 * kNanosPerMilli, [&] { EXPECT_EQ(clock.sleeps > 0, c.sleeps); });
    rig.engine.Run();
    // Whether it may is tried first, on the timing thread itself.
    const std::vector<bool> asked =
        c.realTime ? std::vector<bool>{true} : std::vector<bool>{true, false};
    EXPECT_EQ(rig.host.requests, asked);
    EXPECT_EQ(rig.engine.status().realTime, c.realTime);
    EXPECT_TRUE(rig.engine.status().realTimeAllowed);
  }
}

TEST(EngineTest, WithoutTheRightsItRunsOrdinarilyOnUnlockedMemoryAndSaysSo) {
  EngineRig rig(1000, 1000);
  rig.host.allowed = false;
  rig.host.lock = MemoryLock{false, 8 * 1024 * 1024};
  EXPECT_EQ(rig.RunUntil(kT0 + 2500 * kMicro),
            Wave({{0, true}, {1000, false}, {2000, true}}));
  EXPECT_FALSE(rig.Records().empty());
  const EngineStatus status = rig.engine.status();
  EXPECT_FALSE(status.realTime);
  EXPECT_FALSE(status.realTimeAllowed);
  EXPECT_FALSE(status.memoryLocked);
  EXPECT_EQ(status.memoryLockLimitBytes, 8u * 1024 * 1024);
  EXPECT_EQ(rig.host.requests, (std::vector<bool>{true, false}));
}

TEST(EngineTest, TheRunsMemoryIsLockedOnceTheRingIsThere) {
  EngineRig rig(1000, 1000);
  rig.RunUntil(kT0 + 1500 * kMicro);
  EXPECT_EQ(rig.host.lockedBytes, rig.ring.storageBytes());
  EXPECT_TRUE(rig.engine.status().memoryLocked);
  EXPECT_EQ(rig.engine.status().usableCpus, 4);
  EXPECT_FALSE(rig.engine.status().spinCapped);
}

// Spinning through 10 µs halves on the only CPU would leave nothing to the rest of the machine.
TEST(EngineTest, OnOneCpuItSpinsAtMostHalfOfTheTime) {
  struct Case {
    int cpus;
    bool capped;
  };
  for (const Case c : {Case{1, true}, Case{2, false}}) {
    SCOPED_TRACE(::testing::Message() << c.cpus << " CPUs");
    EngineRig rig(10, 10);
    rig.host.cpus = c.cpus;
    constexpr int64_t kRunNs = 1 * kNanosPerSecond;
    rig.RunUntil(kRunNs);
    const EngineStatus status = rig.engine.status();
    const double asleep = static_cast<double>(rig.clock.sleptNs) / kRunNs;
    EXPECT_EQ(status.spinCapped, c.capped);
    if (c.capped) {
      EXPECT_GE(asleep, 0.49);
      EXPECT_LE(asleep, 0.51);
      // About half the edges are made; what was due while it rested is given up, not made up
      // in a burst. 99,800 are due between the first edge (2 ms) and the end; those of a rest
      // that the end cuts short (up to 5 ms) are neither made nor given up.
      EXPECT_NEAR(static_cast<double>(status.edges), 50'000, 1'000);
      const uint64_t accounted = status.edges + status.missed;
      EXPECT_GE(accounted, 99'300u);
      EXPECT_LE(accounted, 99'800u);
    } else {
      EXPECT_LT(asleep, 0.01);
      EXPECT_EQ(status.missed, 0u);
    }
  }
}

TEST(EngineTest, OnOneCpuACountIsStillExactAndEndsLow) {
  EngineRig rig(10, 10, {.periodLimit = 1000});
  rig.host.cpus = 1;
  rig.engine.Run();
  EXPECT_EQ(rig.RtsRises(), 1000u);
  EXPECT_EQ(rig.engine.status().pulses, 1000u);
  EXPECT_FALSE(rig.line.changes.back().rts);
  EXPECT_GT(rig.engine.status().missed, 0u);
}

// Where the warm-up takes time of its own (a control transfer on a USB adapter), it starts
// that much earlier, so that the bus is free when the edge's write comes. One is timed before
// the schedule begins, so the first edge is on time too.
TEST(EngineTest, ADeviceLineIsWarmedUpShortlyBeforeEachEdgeThatFollowsASleep) {
  struct Case {
    const char* name;
    int64_t warmUpNs;
  };
  const Case cases[] = {
      {"a warm-up that takes no time", 0},
      {"a warm-up that takes 90 µs", 90 * kMicro},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig(1000, 1000);
    rig.line.warmUpNs = c.warmUpNs;
    const int64_t t0Ns = kT0 + c.warmUpNs;
    std::vector<LineChange> edges = rig.RunUntil(t0Ns + 5500 * kMicro);
    ASSERT_EQ(edges.size(), 6u);
    std::vector<int64_t> expected{0};  // the one that times the warm-up before the schedule
    for (size_t i = 0; i < edges.size(); ++i) {
      EXPECT_EQ(edges[i].timeNs, t0Ns + static_cast<int64_t>(i) * 1000 * kMicro) << "edge " << i;
      expected.push_back(edges[i].timeNs - rig.options.warmUpLeadNs - c.warmUpNs);
    }
    EXPECT_EQ(rig.line.warmUps, expected);
  }

  // Spinning from edge to edge, the line never goes cold.
  EngineRig spinning(10, 10);
  spinning.RunUntil(kT0 + 100 * kMicro);
  EXPECT_EQ(spinning.line.warmUps.size(), 2u);  // the start's, and the first edge's after its sleep
}

// The sleep before an edge ends early enough for the warm-up the line needs, as measured, and
// a slow one among them does not turn warm-ups off for the rest of the run.
TEST(EngineTest, TheWarmUpIsMadeBeforeEveryEdgeInSteadyStateHoweverLongItTakes) {
  struct Case {
    const char* name;
    uint64_t halfUs;
    int64_t warmUpNs;
    int64_t firstWarmUpNs;  // -1: as the others
    int64_t runNs;
  };
  const Case cases[] = {
      {"a 90 µs warm-up at 1000 / 1000 µs", 1000, 90 * kMicro, -1, 2 * kNanosPerSecond},
      {"a 5 ms first warm-up at 20 / 20 ms", 20'000, 90 * kMicro, 5 * kNanosPerMilli,
       2 * kNanosPerSecond},
      {"a 5 ms first warm-up at 10 / 10 µs", 10, 90 * kMicro, 5 * kNanosPerMilli,
       20 * kNanosPerMilli},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig(c.halfUs, c.halfUs);
    rig.line.warmUpNs = c.warmUpNs;
    rig.line.firstWarmUpNs = c.firstWarmUpNs;
    rig.RunUntil(c.runNs);
    EXPECT_EQ(rig.engine.status().missed, 0u);
    uint64_t edges = 0;
    for (const EdgeRecord& record : rig.Records()) {
      if (record.kind != EdgeRecord::Kind::Scheduled) continue;
      ++edges;
      EXPECT_EQ(record.errorNs(), 0) << "edge " << record.index;
    }
    EXPECT_GT(edges, 0u);
    const bool sleeps = c.halfUs >= 1000;
    if (!sleeps) continue;
    // Every edge of the last second follows a warm-up that is over a lead before it.
    const int64_t lastSecondNs = c.runNs - kNanosPerSecond;
    const std::vector<int64_t>& warmUps = rig.line.warmUps;
    size_t warmed = 0, edgesInLastSecond = 0;
    for (const LineChange& change : rig.line.changes) {
      if (change.timeNs < lastSecondNs || change.timeNs >= c.runNs) continue;
      ++edgesInLastSecond;
      const int64_t warmUpAtNs = change.timeNs - rig.options.warmUpLeadNs - c.warmUpNs;
      if (std::count(warmUps.begin(), warmUps.end(), warmUpAtNs) == 1) ++warmed;
    }
    EXPECT_GT(edgesInLastSecond, 0u);
    EXPECT_EQ(warmed, edgesInLastSecond);
  }
}

// On a USB adapter the warm-up is the slow call after the sleep, and its length varies: started
// early by the median, every longer one would run into the edge's write and hold it back.
TEST(EngineTest, AWarmUpOfVaryingLengthIsOverBeforeTheEdgesWriteToo) {
  EngineRig rig(10'000, 10'000);
  rig.line.warmUpCycleNs = {50 * kMicro, 300 * kMicro, 80 * kMicro};
  rig.RunUntil(kNanosPerSecond);
  std::vector<EdgeRecord> records = rig.Records();
  ASSERT_GT(records.size(), 90u);
  // The first edge after the start's 50 µs warm-up meets the first 300 µs one, not yet known.
  for (size_t i = 1; i < records.size(); ++i) {
    if (records[i].kind != EdgeRecord::Kind::Scheduled) continue;
    ASSERT_EQ(records[i].errorNs(), 0) << "edge " << records[i].index;
  }
  EXPECT_EQ(rig.line.warmUps.size(), records.size()) << "one before every edge, and the start's";
}

TEST(EngineTest, TheMarginFollowsTheMeasuredWakeUpLatency) {
  struct Case {
    const char* name;
    int64_t wakeLatencyNs;
    int64_t runNs;
    int64_t marginNs;
  };
  const Case cases[] = {
      // 150 µs with a quarter to spare and 10 µs.
      {"a 150 µs wake-up latency", 150 * kMicro, kT0 + 2 * kNanosPerSecond, 197500},
      {"no latency", 0, kT0 + 20 * kNanosPerSecond, EngineOptions{}.minMarginNs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig(1000, 1000);
    rig.clock.SetWakeLatency(c.wakeLatencyNs);
    rig.RunUntil(c.runNs);
    for (const EdgeRecord& record : rig.Records())
      if (record.kind == EdgeRecord::Kind::Scheduled) {
        ASSERT_EQ(record.errorNs(), 0) << "edge " << record.index;
      }
    EXPECT_EQ(rig.engine.status().marginNs, c.marginNs);
  }
}

TEST(EngineTest, AWriteStartsEarlyByTheTimeTheLinesWritesTakeSoThatItReturnsOnTime) {
  EngineRig rig(1000, 500);
  rig.line.writeNs = 1500;  // a device line's TIOCMSET
  // Only the first edge is late: by then no write has been measured.
  std::vector<LineChange> expected =
      Wave({{0, true}, {1000, false}, {1500, true}, {2500, false}, {3000, true}, {4000, false}});
  expected[0].timeNs += 1500;
  EXPECT_EQ(rig.RunUntil(kT0 + 4200 * kMicro), expected);
  std::vector<EdgeRecord> records = rig.Records();
  ASSERT_GE(records.size(), 6u);
  EXPECT_EQ(records[0].errorNs(), 1500);
  for (size_t i = 1; i < 6; ++i) EXPECT_EQ(records[i].errorNs(), 0) << "edge " << i;

  // A line slower than half a half period cannot be made up for: it starts half a half period
  // early and is late by the rest.
  EngineRig slow(500, 500);
  slow.line.writeNs = 400 * kMicro;
  slow.RunUntil(kT0 + 5 * kNanosPerMilli);
  EdgeRecord last{};
  for (const EdgeRecord& record : slow.Records())
    if (record.kind == EdgeRecord::Kind::Scheduled) last = record;
  EXPECT_EQ(last.errorNs(), 150 * kMicro);
}

TEST(EngineTest, AFailingLineEndsTheRunWithItsReason) {
  EngineRig rig(1000, 1000);
  rig.line.FailFromSet(3);
  rig.engine.Run();  // no Esc: the failure alone ends it
  EXPECT_EQ(rig.line.changes.size(), 3u);
  EXPECT_TRUE(rig.engine.status().finished);
  EXPECT_NE(rig.engine.failure().find("unplugged"), std::string::npos) << rig.engine.failure();
}

// A line that fails once and then works again (a USB bus reset) is still put to -12 V; one
// that stays dead is tried once. Either way the run's end is when it ended, not never.
TEST(EngineTest, AfterAFailedWriteTheFinalLevelIsTriedOnce) {
  struct Case {
    const char* name;
    bool failsOnce;
    FinalWrite finalWrite;
  };
  const Case cases[] = {
      {"a line that fails once", true, FinalWrite::Done},
      {"a line that stays dead", false, FinalWrite::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig(1000, 1000);
    c.failsOnce ? rig.line.FailAtSet(5) : rig.line.FailFromSet(5);  // the 6th edge, a fall
    rig.RunUntil(kNanosPerSecond);
    const EngineStatus status = rig.engine.status();
    EXPECT_TRUE(status.finished);
    EXPECT_NE(rig.engine.failure().find("unplugged"), std::string::npos) << rig.engine.failure();
    EXPECT_EQ(status.finalWrite, c.finalWrite);
    ASSERT_FALSE(rig.line.changes.empty());
    EXPECT_EQ(rig.line.changes.back().rts, !c.failsOnce) << "the last level on the line";
    EXPECT_EQ(status.firstEdgeNs, kT0);
    EXPECT_EQ(status.endNs, kT0 + 5000 * kMicro) << "the end is the failed edge's time";
  }
}

// A line whose write takes a whole period at 10 / 10 µs: edges are given up, but whole
// periods at a time, so that each write still changes the level and pulses are made (and a
// count ends); and the run says that the line cannot follow.
TEST(EngineTest, ALineSlowerThanAHalfPeriodStillChangesItsLevelWithEveryWrite) {
  struct Case {
    const char* name;
    uint64_t periods;
  };
  for (const Case c : {Case{"a second", 0}, Case{"--count 100", 100}}) {
    SCOPED_TRACE(c.name);
    EngineRig rig(10, 10, {.periodLimit = c.periods});
    rig.line.writeNs = 20 * kMicro;
    constexpr int64_t kStopNs = 1 * kNanosPerSecond;
    rig.RunUntil(kStopNs);
    const EngineStatus status = rig.engine.status();
    const std::vector<LineChange>& changes = rig.line.changes;
    ASSERT_FALSE(changes.empty());
    for (size_t i = 1; i + 1 < changes.size(); ++i) {  // the final write may keep the level
      ASSERT_NE(changes[i].rts, changes[i - 1].rts) << "write " << i;
    }
    const uint64_t rises = rig.RtsRises();
    EXPECT_EQ(status.pulses, rises);
    EXPECT_TRUE(status.lineCannotFollow);
    EXPECT_TRUE(status.lineCouldNotFollow);
    EXPECT_EQ(status.medianWriteNs, 20 * kMicro);
    if (c.periods > 0) {
      EXPECT_EQ(rises, c.periods);
      EXPECT_LT(changes.back().timeNs, kStopNs) << "the count ended the run";
    } else {
      EXPECT_GT(rises, 10'000u);
    }
  }

  // A line that keeps up says so.
  EngineRig keepingUp(10, 10);
  keepingUp.RunUntil(kT0 + kNanosPerMilli);
  EXPECT_FALSE(keepingUp.engine.status().lineCannotFollow);
  EXPECT_FALSE(keepingUp.engine.status().lineCouldNotFollow);
}

TEST(EdgeRing, KeepsOrderAndDropsWhenTheReaderFallsAWholeRingBehind) {
  EdgeRing ring(4);
  for (uint64_t i = 0; i < 6; ++i) ring.Push(EdgeRecord{.index = i});
  std::vector<uint64_t> indexes;
  ring.Drain([&](const EdgeRecord& record) { indexes.push_back(record.index); });
  EXPECT_EQ(indexes, (std::vector<uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(ring.dropped(), 2u);
  ring.Push(EdgeRecord{.index = 6});
  indexes.clear();
  ring.Drain([&](const EdgeRecord& record) { indexes.push_back(record.index); });
  EXPECT_EQ(indexes, (std::vector<uint64_t>{6}));
}

// --count N: N pulses on the line, each with its t2, and the line at -12 V when the last t2 is
// over, also when a stall swallows an edge (the pulse it merged is made afterwards) or the end.
TEST(EngineTest, APeriodLimitEndsAtMinus12VoltsWhenTheLastT2IsOver) {
  struct Case {
    const char* name;
    uint64_t periods;
    int64_t stallAtUs = -1;  // after the first edge; -1: none
    int64_t stallUs = 0;
    uint64_t pulses;
    uint64_t edges;
    uint64_t missed;
  };
  const Case cases[] = {
      {"one period", 1, -1, 0, 1, 2, 0},
      {"three periods", 3, -1, 0, 3, 6, 0},
      // The second pulse's falling edge is given up with the rise after it (a whole period:
      // that rise would find the line high), and the third pulse comes a period on.
      {"a stall over the second t2 edge", 3, 1600, 1500, 3, 6, 2},
      {"a stall over a t2 edge and the next rise", 3, 1600, 2000, 3, 6, 2},
      {"a stall across the end", 2, 2100, 5000, 2, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig(1000, 500, {.periodLimit = c.periods});
    if (c.stallAtUs >= 0) rig.clock.StallAt(kT0 + c.stallAtUs * kMicro, c.stallUs * kMicro);
    rig.engine.Run();
    const EngineStatus status = rig.engine.status();
    EXPECT_TRUE(status.finished);
    EXPECT_EQ(status.pulses, c.pulses);
    EXPECT_EQ(status.edges, c.edges);
    EXPECT_EQ(status.missed, c.missed);
    EXPECT_EQ(rig.RtsRises(), c.pulses);
    ASSERT_FALSE(rig.line.changes.empty());
    const LineChange last = rig.line.changes.back();
    EXPECT_FALSE(last.rts);
    EXPECT_TRUE(last.dtr);
    if (c.stallAtUs < 0) {
      EXPECT_EQ(last.timeNs, kT0 + static_cast<int64_t>(c.periods) * 1500 * kMicro)
          << "the end comes when the next pulse would have begun";
    }
  }
}

TEST(EngineTest, ARunLimitEndsOnTimeWhateverTheHalfPeriods) {
  struct Case {
    const char* name;
    uint64_t t1Us;
    uint64_t t2Us;
    int64_t limitUs;
  };
  const Case cases[] = {
      {"short half periods", 100, 50, 10000},
      {"a t1 of ten seconds", 10'000'000, 500, 1'000'000},
      {"the end inside a t2", 1000, 500, 1250 + 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig(c.t1Us, c.t2Us, {.runLimitNs = c.limitUs * kMicro});
    rig.engine.Run();
    ASSERT_FALSE(rig.line.changes.empty());
    const LineChange last = rig.line.changes.back();
    EXPECT_FALSE(last.rts);
    EXPECT_GE(last.timeNs, c.limitUs * kMicro);
    EXPECT_LE(last.timeNs, c.limitUs * kMicro + rig.options.maxMarginNs);
    EXPECT_EQ(rig.engine.status().endNs, last.timeNs);
  }
}

// No runt at the end of --seconds: every +12 V level on the line is a whole half period, and
// the pulses the run counts are those on the line.
TEST(EngineTest, ARunLimitEndsWithWholePulsesOnly) {
  struct Case {
    const char* name;
    uint64_t t1Us;
    uint64_t t2Us;
    int64_t limitUs;  // from the start; the first edge comes 2000 µs after it
    bool reversed;
    uint64_t pulses;
  };
  const Case cases[] = {
      // Edge 998 is a rise due at the limit itself.
      {"a rise due at the limit", 1000, 1000, 1'000'000, false, 499},
      {"the limit inside the next t1", 1000, 500, 2000 + 3 * 1500 + 250, false, 3},
      {"a fall due at the limit", 1000, 500, 2000 + 1500 + 1000, false, 2},
      // Reversed, the t2 half periods are the +12 V ones.
      {"reversed, the limit inside a t2", 1000, 500, 2000 + 1000 + 250, true, 1},
      {"a t1 longer than the run", 10'000'000, 500, 1'000'000, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig(c.t1Us, c.t2Us, {.runLimitNs = c.limitUs * kMicro});
    if (c.reversed) rig.clock.At(0, [&] { rig.engine.Reverse(); });
    rig.engine.Run();
    const std::vector<LineChange>& changes = rig.line.changes;
    const int64_t highNs = static_cast<int64_t>(c.reversed ? c.t2Us : c.t1Us) * kMicro;
    uint64_t wholeHighLevels = 0;
    for (size_t i = 1; i < changes.size(); ++i) {
      const LineChange& before = changes[i - 1];
      if (!before.rts || changes[i].rts) continue;
      EXPECT_EQ(changes[i].timeNs - before.timeNs, highNs) << "+12 V from " << before;
      ++wholeHighLevels;
    }
    ASSERT_FALSE(changes.empty());
    EXPECT_FALSE(changes.back().rts);
    EXPECT_GE(changes.back().timeNs, c.limitUs * kMicro);
    EXPECT_EQ(rig.engine.status().pulses, c.pulses);
    if (!c.reversed) {
      EXPECT_EQ(wholeHighLevels, c.pulses);
    }
  }
}

}  // namespace
}  // namespace pyx::generator
