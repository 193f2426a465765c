#include "generator/pulse_engine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine_fakes.h"

namespace pyx::generator {
namespace {

using test::FakeEdgeClock;
using test::FakeModemLine;
using test::FakeTimingHost;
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

class EngineTest : public ::testing::Test {
 protected:
  PulseEngine& Engine(uint64_t t1Us, uint64_t t2Us) {
    engine_ = std::make_unique<PulseEngine>(line, clock, ring, host, t1Us, t2Us, options);
    return *engine_;
  }
  // Runs the engine on this thread until Esc comes at stopNs, or the engine is told to stop by
  // a scripted event. Returns the scheduled edges written before stopNs.
  std::vector<LineChange> RunUntil(int64_t stopNs) {
    clock.At(stopNs, [this] { engine_->Stop(); });
    engine_->Run();
    std::vector<LineChange> edges;
    for (const LineChange& change : line.changes)
      if (change.timeNs < stopNs) edges.push_back(change);
    return edges;
  }
  std::vector<EdgeRecord> Records() {
    std::vector<EdgeRecord> records;
    ring.Drain([&](const EdgeRecord& record) { records.push_back(record); });
    return records;
  }

  FakeEdgeClock clock;
  FakeModemLine line{clock};
  EdgeRing ring{size_t{1} << 16};
  FakeTimingHost host;
  EngineOptions options;

 private:
  std::unique_ptr<PulseEngine> engine_;
};

TEST_F(EngineTest, EdgesComeExactlyOnTheSchedule) {
  Engine(1000, 500);
  EXPECT_EQ(RunUntil(kT0 + 4200 * kMicro),
            Wave({{0, true}, {1000, false}, {1500, true}, {2500, false}, {3000, true},
                  {4000, false}}));
  std::vector<EdgeRecord> records = Records();
  ASSERT_EQ(records.size(), 7u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(records[i].index, i);
    EXPECT_EQ(records[i].kind, EdgeRecord::Kind::Scheduled);
    EXPECT_EQ(records[i].errorNs(), 0) << "edge " << i;
  }
  EXPECT_EQ(records[6].kind, EdgeRecord::Kind::Final);
}

TEST_F(EngineTest, EscLeavesTheLineAtMinus12VoltsWithDtrAsserted) {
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
    FakeEdgeClock caseClock;
    FakeModemLine caseLine(caseClock);
    EdgeRing caseRing;
    PulseEngine engine(caseLine, caseClock, caseRing, host, 10000, 5000, options);
    if (c.reverse) caseClock.At(kT0 + 2000 * kMicro, [&] { engine.Reverse(); });
    caseClock.At(kT0 + c.stopUs * kMicro, [&] { engine.Stop(); });
    engine.Run();
    ASSERT_FALSE(caseLine.changes.empty());
    const LineChange last = caseLine.changes.back();
    EXPECT_TRUE(last.dtr);
    EXPECT_FALSE(last.rts);
    EXPECT_GE(last.timeNs, kT0 + c.stopUs * kMicro);
    EXPECT_TRUE(engine.status().finished);
    EXPECT_TRUE(engine.failure().empty());
  }
}

TEST_F(EngineTest, LengtheningCountsFromTheNextHalfPeriodOfThatLevel) {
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
    FakeEdgeClock caseClock;
    FakeModemLine caseLine(caseClock);
    EdgeRing caseRing;
    PulseEngine engine(caseLine, caseClock, caseRing, host, 10000, 5000, options);
    for (auto [micros, which] : c.keys) {
      caseClock.At(kT0 + micros * kMicro, [&engine, which = which] {
        which == 1 ? engine.LengthenT1() : engine.LengthenT2();
      });
    }
    int64_t endNs = kT0;
    for (int64_t half : c.halves) endNs += half * kMicro;
    caseClock.At(endNs - 1000 * kMicro, [&] { engine.Stop(); });
    engine.Run();
    caseLine.changes.pop_back();  // Esc's
    EXPECT_EQ(caseLine.changes, WaveOfHalves(c.halves));
  }
}

TEST_F(EngineTest, PauseHoldsTheLevelAndResumeStartsAFreshScheduleWithTheOtherLevel) {
  PulseEngine& engine = Engine(10000, 10000);
  const int64_t pauseNs = kT0 + 15000 * kMicro;  // in the first t2 half period: -12 V
  const int64_t resumeNs = kT0 + 100000 * kMicro;
  clock.At(pauseNs, [&] { engine.TogglePause(); });
  bool pausedShown = false;
  clock.At(kT0 + 50000 * kMicro, [&] { pausedShown = engine.status().paused; });
  clock.At(resumeNs, [&] { engine.TogglePause(); });
  std::vector<LineChange> edges = RunUntil(resumeNs + 45000 * kMicro);

  EXPECT_TRUE(pausedShown);
  ASSERT_GE(edges.size(), 6u);
  EXPECT_EQ(std::vector<LineChange>(edges.begin(), edges.begin() + 2),
            Wave({{0, true}, {10000, false}}));
  // Nothing during the pause; then +12 V, within a sleep and the start lead of the resume.
  const int64_t restartNs = edges[2].timeNs;
  EXPECT_GE(restartNs, resumeNs);
  EXPECT_LE(restartNs, resumeNs + options.longestSleepNs + options.startLeadNs);
  EXPECT_EQ(std::vector<LineChange>(edges.begin() + 2, edges.begin() + 6),
            Wave({{0, true}, {10000, false}, {20000, true}, {30000, false}}, restartNs));
}

TEST_F(EngineTest, ReverseSwapsTheLevelsFromTheNextEdge) {
  PulseEngine& engine = Engine(10000, 5000);
  clock.At(kT0 + 5000 * kMicro, [&] { engine.Reverse(); });   // in a t1 half period
  clock.At(kT0 + 27000 * kMicro, [&] { engine.Reverse(); });  // in a t2 half period
  bool reversedShown = false;
  clock.At(kT0 + 20000 * kMicro, [&] { reversedShown = engine.status().reversed; });
  // Reversed, t1 is -12 V and t2 +12 V: the first +12 V runs on through the t2 half period.
  EXPECT_EQ(RunUntil(kT0 + 43000 * kMicro),
            Wave({{0, true}, {10000, true}, {15000, false}, {25000, true}, {30000, true},
                  {40000, false}}));
  EXPECT_TRUE(reversedShown);
  EXPECT_FALSE(engine.status().reversed);
}

TEST_F(EngineTest, TheChosenLineCarriesTheWaveReversedTooAndEndsAtMinus12Volts) {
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
    FakeEdgeClock caseClock;
    FakeModemLine caseLine(caseClock);
    EdgeRing caseRing;
    EngineOptions caseOptions;
    caseOptions.line = c.line;
    PulseEngine engine(caseLine, caseClock, caseRing, host, 1000, 500, caseOptions);
    // Reversed in the first t2 half period: its edge at 1500 µs keeps -12 V.
    caseClock.At(kT0 + 1200 * kMicro, [&] { engine.Reverse(); });
    caseClock.At(kT0 + 4200 * kMicro, [&] { engine.Stop(); });
    engine.Run();
    auto at = [&c](int64_t micros, bool high) {
      const OutputLevels& levels = high ? c.high : c.low;
      return LineChange{kT0 + micros * kMicro, levels.dtr, levels.rts};
    };
    const std::vector<LineChange> scheduled = {at(0, true),     at(1000, false), at(1500, false),
                                               at(2500, true),  at(3000, false), at(4000, true)};
    ASSERT_EQ(caseLine.changes.size(), scheduled.size() + 1);
    EXPECT_EQ(std::vector<LineChange>(caseLine.changes.begin(), caseLine.changes.end() - 1),
              scheduled);
    const LineChange final = caseLine.changes.back();
    EXPECT_EQ(std::pair(final.dtr, final.rts), std::pair(c.low.dtr, c.low.rts)) << "final write";
    // What the trace and the screen are told is what was written.
    const std::vector<EdgeRecord> records = [&] {
      std::vector<EdgeRecord> drained;
      caseRing.Drain([&](const EdgeRecord& record) { drained.push_back(record); });
      return drained;
    }();
    ASSERT_EQ(records.size(), caseLine.changes.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(std::pair(records[i].dtr, records[i].rts),
                std::pair(caseLine.changes[i].dtr, caseLine.changes[i].rts))
          << "record " << i;
    }
    EXPECT_EQ(records.back().kind, EdgeRecord::Kind::Final);
  }
}

TEST_F(EngineTest, AStallLongerThanAHalfPeriodGivesNoBurstAndCountsTheMissedEdges) {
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
      // An hour of 1 µs edges is given up at once, not one by one.
      {"an hour of 1 µs half periods", 1, 1500, 3600 * kNanosPerSecond,
       Wave({{3600000001, false}}, kT0 + 500), 3599999999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEdgeClock caseClock;
    FakeModemLine caseLine(caseClock);
    EdgeRing caseRing;
    PulseEngine engine(caseLine, caseClock, caseRing, host, c.halfUs, c.halfUs, options);
    caseClock.StallAt(kT0 + c.stallAtNs, c.stallNs);
    const int64_t stopNs = c.edges.back().timeNs + 1;
    caseClock.At(stopNs, [&] { engine.Stop(); });
    engine.Run();
    std::vector<LineChange> fromStall;
    for (const LineChange& change : caseLine.changes)
      if (change.timeNs > kT0 + c.stallAtNs && change.timeNs < stopNs) fromStall.push_back(change);
    EXPECT_EQ(fromStall, c.edges);
    EXPECT_EQ(engine.status().missed, c.missed);
    std::vector<EdgeRecord> records;
    caseRing.Drain([&](const EdgeRecord& record) { records.push_back(record); });
    uint64_t missedInRecords = 0;
    for (const EdgeRecord& record : records) missedInRecords += record.missedBefore;
    EXPECT_EQ(missedInRecords, c.missed);
  }
}

TEST_F(EngineTest, TheLongestHalfPeriodsAreScheduledInWholeNanoseconds) {
  // Well past 32-bit nanoseconds: 2146999999 µs and the largest the file can hold.
  Engine(2146999999, 4294967295);
  EXPECT_EQ(RunUntil(kT0 + (2 * 2146999999LL + 4294967295LL + 1) * kMicro),
            Wave({{0, true},
                  {2146999999, false},
                  {2146999999LL + 4294967295LL, true},
                  {2 * 2146999999LL + 4294967295LL, false}}));
}

TEST_F(EngineTest, HalfPeriodsTooShortToSleepInAreSpunUnderOrdinaryScheduling) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.t1Us << "/" << c.t2Us << " µs");
    FakeEdgeClock caseClock;
    FakeModemLine caseLine(caseClock);
    EdgeRing caseRing;
    FakeTimingHost caseHost;
    EngineOptions fixedMargin = options;
    fixedMargin.minMarginNs = fixedMargin.maxMarginNs = fixedMargin.initialMarginNs;
    PulseEngine engine(caseLine, caseClock, caseRing, caseHost, c.t1Us, c.t2Us, fixedMargin);
    caseClock.At(kT0 + 10 * kNanosPerMilli, [&] {
      caseClock.sleeps = 0;
      engine.Stop();
    });
    caseClock.At(kT0 + 5 * kNanosPerMilli, [&] { caseClock.sleeps = 0; });
    caseClock.At(kT0 + 9 * kNanosPerMilli, [&] { EXPECT_EQ(caseClock.sleeps > 0, c.sleeps); });
    engine.Run();
    // Whether it may is tried first, on the timing thread itself.
    const std::vector<bool> asked =
        c.realTime ? std::vector<bool>{true} : std::vector<bool>{true, false};
    EXPECT_EQ(caseHost.requests, asked);
    EXPECT_EQ(engine.status().realTime, c.realTime);
    EXPECT_TRUE(engine.status().realTimeAllowed);
  }
}

TEST_F(EngineTest, WithoutTheRightsItRunsOrdinarilyOnUnlockedMemoryAndSaysSo) {
  host.allowed = false;
  host.lock = MemoryLock{false, 8 * 1024 * 1024};
  PulseEngine& engine = Engine(1000, 1000);
  EXPECT_EQ(RunUntil(kT0 + 2500 * kMicro),
            Wave({{0, true}, {1000, false}, {2000, true}}));
  EXPECT_FALSE(Records().empty());
  const EngineStatus status = engine.status();
  EXPECT_FALSE(status.realTime);
  EXPECT_FALSE(status.realTimeAllowed);
  EXPECT_FALSE(status.memoryLocked);
  EXPECT_EQ(status.memoryLockLimitBytes, 8u * 1024 * 1024);
  EXPECT_EQ(host.requests, (std::vector<bool>{true, false}));
}

TEST_F(EngineTest, TheRunsMemoryIsLockedOnceTheRingIsThere) {
  PulseEngine& engine = Engine(1000, 1000);
  RunUntil(kT0 + 1500 * kMicro);
  EXPECT_EQ(host.lockedBytes, ring.storageBytes());
  EXPECT_TRUE(engine.status().memoryLocked);
  EXPECT_EQ(engine.status().usableCpus, 4);
  EXPECT_FALSE(engine.status().spinCapped);
}

// Spinning through 10 µs halves on the only CPU would leave nothing to the rest of the machine.
TEST_F(EngineTest, OnOneCpuItSpinsAtMostHalfOfTheTime) {
  struct Case {
    int cpus;
    bool capped;
  };
  for (const Case c : {Case{1, true}, Case{2, false}}) {
    SCOPED_TRACE(::testing::Message() << c.cpus << " CPUs");
    FakeEdgeClock caseClock;
    FakeModemLine caseLine(caseClock);
    EdgeRing caseRing;
    FakeTimingHost caseHost;
    caseHost.cpus = c.cpus;
    PulseEngine engine(caseLine, caseClock, caseRing, caseHost, 10, 10, options);
    constexpr int64_t kRunNs = 1 * kNanosPerSecond;
    caseClock.At(kRunNs, [&] { engine.Stop(); });
    engine.Run();
    const double asleep = static_cast<double>(caseClock.sleptNs) / kRunNs;
    EXPECT_EQ(engine.status().spinCapped, c.capped);
    if (c.capped) {
      EXPECT_GE(asleep, 0.49);
      EXPECT_LE(asleep, 0.51);
      // About half the edges are made; what was due while it rested is given up, not made up
      // in a burst. 99,800 are due between the first edge (2 ms) and the end; those of a rest
      // that the end cuts short (up to 5 ms) are neither made nor given up.
      EXPECT_NEAR(static_cast<double>(engine.status().edges), 50'000, 1'000);
      const uint64_t accounted = engine.status().edges + engine.status().missed;
      EXPECT_GE(accounted, 99'300u);
      EXPECT_LE(accounted, 99'800u);
    } else {
      EXPECT_LT(asleep, 0.01);
      EXPECT_EQ(engine.status().missed, 0u);
    }
  }
}

TEST_F(EngineTest, OnOneCpuACountIsStillExactAndEndsLow) {
  host.cpus = 1;
  options.periodLimit = 1000;
  PulseEngine& engine = Engine(10, 10);
  engine.Run();
  uint64_t rises = 0;
  bool rts = false;
  for (const LineChange& change : line.changes) {
    if (change.rts && !rts) ++rises;
    rts = change.rts;
  }
  EXPECT_EQ(rises, 1000u);
  EXPECT_EQ(engine.status().pulses, 1000u);
  EXPECT_FALSE(line.changes.back().rts);
  EXPECT_GT(engine.status().missed, 0u);
}

TEST_F(EngineTest, ADeviceLineIsWarmedUpShortlyBeforeEachEdgeThatFollowsASleep) {
  Engine(1000, 1000);
  std::vector<LineChange> edges = RunUntil(kT0 + 5500 * kMicro);
  ASSERT_EQ(edges.size(), 6u);
  std::vector<int64_t> expected{0};  // the one that times the warm-up before the schedule
  for (const LineChange& edge : edges) expected.push_back(edge.timeNs - options.warmUpLeadNs);
  EXPECT_EQ(line.warmUps, expected);

  // Spinning from edge to edge, the line never goes cold.
  FakeEdgeClock spinClock;
  FakeModemLine spinLine(spinClock);
  PulseEngine spinning(spinLine, spinClock, ring, host, 10, 10, options);
  spinClock.At(kT0 + 100 * kMicro, [&] { spinning.Stop(); });
  spinning.Run();
  EXPECT_EQ(spinLine.warmUps.size(), 2u);  // the start's, and the first edge's after its sleep
}

// Where the warm-up takes time of its own (a control transfer on a USB adapter), it starts
// that much earlier, so that the bus is free when the edge's write comes. One is timed before
// the schedule begins, so the first edge is on time too.
TEST_F(EngineTest, AWarmUpThatTakesTimeIsOverBeforeTheEdgesWrite) {
  line.warmUpNs = 90 * kMicro;
  Engine(1000, 1000);
  const int64_t t0Ns = line.warmUpNs + kT0;
  std::vector<LineChange> edges = RunUntil(t0Ns + 5500 * kMicro);
  ASSERT_EQ(edges.size(), 6u);
  ASSERT_EQ(line.warmUps.size(), 7u);
  for (size_t i = 0; i < edges.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(edges[i].timeNs, t0Ns + static_cast<int64_t>(i) * 1000 * kMicro);
    EXPECT_EQ(line.warmUps[i + 1], edges[i].timeNs - options.warmUpLeadNs - line.warmUpNs);
  }
}

// The sleep before an edge ends early enough for the warm-up the line needs, as measured, and
// a slow one among them does not turn warm-ups off for the rest of the run.
TEST_F(EngineTest, TheWarmUpIsMadeBeforeEveryEdgeInSteadyStateHoweverLongItTakes) {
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
    FakeEdgeClock caseClock;
    FakeModemLine caseLine(caseClock);
    caseLine.warmUpNs = c.warmUpNs;
    caseLine.firstWarmUpNs = c.firstWarmUpNs;
    EdgeRing caseRing;
    PulseEngine engine(caseLine, caseClock, caseRing, host, c.halfUs, c.halfUs, options);
    caseClock.At(c.runNs, [&] { engine.Stop(); });
    engine.Run();
    EXPECT_EQ(engine.status().missed, 0u);
    uint64_t edges = 0;
    caseRing.Drain([&](const EdgeRecord& record) {
      if (record.kind != EdgeRecord::Kind::Scheduled) return;
      ++edges;
      ASSERT_EQ(record.errorNs(), 0) << "edge " << record.index;
    });
    EXPECT_GT(edges, 0u);
    const bool sleeps = c.halfUs >= 1000;
    if (!sleeps) continue;
    // Every edge of the last second follows a warm-up that is over a lead before it.
    const int64_t lastSecondNs = c.runNs - kNanosPerSecond;
    size_t warmed = 0, edgesInLastSecond = 0;
    for (const LineChange& change : caseLine.changes) {
      if (change.timeNs < lastSecondNs || change.timeNs >= c.runNs) continue;
      ++edgesInLastSecond;
      const int64_t warmUpAtNs = change.timeNs - options.warmUpLeadNs - c.warmUpNs;
      if (std::count(caseLine.warmUps.begin(), caseLine.warmUps.end(), warmUpAtNs) == 1) ++warmed;
    }
    EXPECT_GT(edgesInLastSecond, 0u);
    EXPECT_EQ(warmed, edgesInLastSecond);
  }
}

// On a USB adapter the warm-up is the slow call after the sleep, and its length varies: started
// early by the median, every longer one would run into the edge's write and hold it back.
TEST_F(EngineTest, AWarmUpOfVaryingLengthIsOverBeforeTheEdgesWriteToo) {
  line.warmUpCycleNs = {50 * kMicro, 300 * kMicro, 80 * kMicro};
  Engine(10'000, 10'000);
  RunUntil(kNanosPerSecond);
  std::vector<EdgeRecord> records = Records();
  ASSERT_GT(records.size(), 90u);
  // The first edge after the start's 50 µs warm-up meets the first 300 µs one, not yet known.
  for (size_t i = 1; i < records.size(); ++i) {
    if (records[i].kind != EdgeRecord::Kind::Scheduled) continue;
    ASSERT_EQ(records[i].errorNs(), 0) << "edge " << records[i].index;
  }
  EXPECT_EQ(line.warmUps.size(), records.size()) << "one before every edge, and the start's";
}

TEST_F(EngineTest, TheMarginFollowsTheMeasuredWakeUpLatency) {
  clock.SetWakeLatency(150 * kMicro);
  PulseEngine& engine = Engine(1000, 1000);
  RunUntil(kT0 + 2 * kNanosPerSecond);
  for (const EdgeRecord& record : Records())
    if (record.kind == EdgeRecord::Kind::Scheduled) {
      ASSERT_EQ(record.errorNs(), 0);
    }
  // 150 µs with a quarter to spare and 10 µs.
  EXPECT_EQ(engine.status().marginNs, 197500);

  FakeEdgeClock quietClock;
  FakeModemLine quietLine(quietClock);
  PulseEngine quiet(quietLine, quietClock, ring, host, 1000, 1000, options);
  quietClock.At(kT0 + 20 * kNanosPerSecond, [&] { quiet.Stop(); });
  quiet.Run();
  EXPECT_EQ(quiet.status().marginNs, options.minMarginNs);
}

TEST_F(EngineTest, AWriteStartsEarlyByTheTimeTheLinesWritesTakeSoThatItReturnsOnTime) {
  line.writeNs = 1500;  // a device line's TIOCMSET
  Engine(1000, 500);
  // Only the first edge is late: by then no write has been measured.
  std::vector<LineChange> expected =
      Wave({{0, true}, {1000, false}, {1500, true}, {2500, false}, {3000, true}, {4000, false}});
  expected[0].timeNs += 1500;
  EXPECT_EQ(RunUntil(kT0 + 4200 * kMicro), expected);
  std::vector<EdgeRecord> records = Records();
  ASSERT_GE(records.size(), 6u);
  EXPECT_EQ(records[0].errorNs(), 1500);
  for (size_t i = 1; i < 6; ++i) EXPECT_EQ(records[i].errorNs(), 0) << "edge " << i;

  // A line slower than half a half period cannot be made up for: it starts half a half period
  // early and is late by the rest.
  FakeEdgeClock slowClock;
  FakeModemLine slowLine(slowClock);
  slowLine.writeNs = 400 * kMicro;
  EdgeRing slowRing;
  PulseEngine slow(slowLine, slowClock, slowRing, host, 500, 500, options);
  slowClock.At(kT0 + 5 * kNanosPerMilli, [&] { slow.Stop(); });
  slow.Run();
  EdgeRecord last{};
  slowRing.Drain([&](const EdgeRecord& record) {
    if (record.kind == EdgeRecord::Kind::Scheduled) last = record;
  });
  EXPECT_EQ(last.errorNs(), 150 * kMicro);
}

TEST_F(EngineTest, AFailingLineEndsTheRunWithItsReason) {
  line.FailFromSet(3);
  PulseEngine& engine = Engine(1000, 1000);
  engine.Run();  // no Esc: the failure alone ends it
  EXPECT_EQ(line.changes.size(), 3u);
  EXPECT_TRUE(engine.status().finished);
  EXPECT_NE(engine.failure().find("unplugged"), std::string::npos) << engine.failure();
}

// A line that fails once and then works again (a USB bus reset) is still put to -12 V; one
// that stays dead is tried once. Either way the run's end is when it ended, not never.
TEST_F(EngineTest, AfterAFailedWriteTheFinalLevelIsTriedOnce) {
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
    FakeEdgeClock caseClock;
    FakeModemLine caseLine(caseClock);
    EdgeRing caseRing;
    c.failsOnce ? caseLine.FailAtSet(5) : caseLine.FailFromSet(5);  // the 6th edge, a fall
    PulseEngine engine(caseLine, caseClock, caseRing, host, 1000, 1000, options);
    caseClock.At(kNanosPerSecond, [&] { engine.Stop(); });
    engine.Run();
    const EngineStatus status = engine.status();
    EXPECT_TRUE(status.finished);
    EXPECT_NE(engine.failure().find("unplugged"), std::string::npos) << engine.failure();
    EXPECT_EQ(status.finalWrite, c.finalWrite);
    ASSERT_FALSE(caseLine.changes.empty());
    EXPECT_EQ(caseLine.changes.back().rts, !c.failsOnce) << "the last level on the line";
    EXPECT_EQ(status.firstEdgeNs, kT0);
    EXPECT_EQ(status.endNs, kT0 + 5000 * kMicro) << "the end is the failed edge's time";
  }
}

// A line whose write takes a whole period at 10 / 10 µs: edges are given up, but whole
// periods at a time, so that each write still changes the level and pulses are made (and a
// count ends); and the run says that the line cannot follow.
TEST_F(EngineTest, ALineSlowerThanAHalfPeriodStillChangesItsLevelWithEveryWrite) {
  struct Case {
    const char* name;
    uint64_t periods;
  };
  for (const Case c : {Case{"a second", 0}, Case{"--count 100", 100}}) {
    SCOPED_TRACE(c.name);
    FakeEdgeClock caseClock;
    FakeModemLine caseLine(caseClock);
    caseLine.writeNs = 20 * kMicro;
    EdgeRing caseRing;
    EngineOptions limited = options;
    limited.periodLimit = c.periods;
    PulseEngine engine(caseLine, caseClock, caseRing, host, 10, 10, limited);
    constexpr int64_t kStopNs = 1 * kNanosPerSecond;
    caseClock.At(kStopNs, [&] { engine.Stop(); });
    engine.Run();
    const EngineStatus status = engine.status();
    uint64_t rises = 0;
    for (size_t i = 1; i < caseLine.changes.size(); ++i) {
      const bool finalWrite = i + 1 == caseLine.changes.size();
      if (!finalWrite) {
        ASSERT_NE(caseLine.changes[i].rts, caseLine.changes[i - 1].rts) << "write " << i;
      }
      if (caseLine.changes[i].rts && !caseLine.changes[i - 1].rts) ++rises;
    }
    if (caseLine.changes.front().rts) ++rises;
    EXPECT_EQ(status.pulses, rises);
    EXPECT_TRUE(status.lineCannotFollow);
    EXPECT_TRUE(status.lineCouldNotFollow);
    EXPECT_EQ(status.medianWriteNs, 20 * kMicro);
    if (c.periods > 0) {
      EXPECT_EQ(rises, c.periods);
      EXPECT_LT(caseLine.changes.back().timeNs, kStopNs) << "the count ended the run";
    } else {
      EXPECT_GT(rises, 10'000u);
    }
  }

  // A line that keeps up says so.
  PulseEngine& engine = Engine(10, 10);
  RunUntil(kT0 + kNanosPerMilli);
  EXPECT_FALSE(engine.status().lineCannotFollow);
  EXPECT_FALSE(engine.status().lineCouldNotFollow);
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
TEST_F(EngineTest, APeriodLimitEndsAtMinus12VoltsWhenTheLastT2IsOver) {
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
      // The second pulse's falling edge is given up, so the rise after the stall finds the line
      // high: it is no pulse, and the third comes after it.
      {"a stall over the second t2 edge", 3, 1600, 1500, 3, 7, 1},
      {"a stall over a t2 edge and the next rise", 3, 1600, 2000, 3, 7, 1},
      {"a stall across the end", 2, 2100, 5000, 2, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEdgeClock caseClock;
    FakeModemLine caseLine(caseClock);
    EdgeRing caseRing;
    EngineOptions limited = options;
    limited.periodLimit = c.periods;
    PulseEngine engine(caseLine, caseClock, caseRing, host, 1000, 500, limited);
    if (c.stallAtUs >= 0) caseClock.StallAt(kT0 + c.stallAtUs * kMicro, c.stallUs * kMicro);
    engine.Run();
    const EngineStatus status = engine.status();
    EXPECT_TRUE(status.finished);
    EXPECT_EQ(status.pulses, c.pulses);
    EXPECT_EQ(status.edges, c.edges);
    EXPECT_EQ(status.missed, c.missed);
    // What a counter behind the port sees: rises from the low level.
    uint64_t rises = 0;
    bool high = false;
    for (const LineChange& change : caseLine.changes) {
      if (change.rts && !high) ++rises;
      high = change.rts;
    }
    EXPECT_EQ(rises, c.pulses);
    ASSERT_FALSE(caseLine.changes.empty());
    const LineChange last = caseLine.changes.back();
    EXPECT_FALSE(last.rts);
    EXPECT_TRUE(last.dtr);
    if (c.stallAtUs < 0) {
      EXPECT_EQ(last.timeNs, kT0 + static_cast<int64_t>(c.periods) * 1500 * kMicro)
          << "the end comes when the next pulse would have begun";
    }
  }
}

TEST_F(EngineTest, ARunLimitEndsOnTimeWhateverTheHalfPeriods) {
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
    FakeEdgeClock caseClock;
    FakeModemLine caseLine(caseClock);
    EdgeRing caseRing;
    EngineOptions limited = options;
    limited.runLimitNs = c.limitUs * kMicro;
    PulseEngine engine(caseLine, caseClock, caseRing, host, c.t1Us, c.t2Us, limited);
    engine.Run();
    ASSERT_FALSE(caseLine.changes.empty());
    const LineChange last = caseLine.changes.back();
    EXPECT_FALSE(last.rts);
    EXPECT_GE(last.timeNs, c.limitUs * kMicro);
    EXPECT_LE(last.timeNs, c.limitUs * kMicro + options.maxMarginNs);
    EXPECT_EQ(engine.status().endNs, last.timeNs);
  }
}

// No runt at the end of --seconds: every +12 V level on the line is a whole half period, and
// the pulses the run counts are those on the line.
TEST_F(EngineTest, ARunLimitEndsWithWholePulsesOnly) {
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
    FakeEdgeClock caseClock;
    FakeModemLine caseLine(caseClock);
    EdgeRing caseRing;
    EngineOptions limited = options;
    limited.runLimitNs = c.limitUs * kMicro;
    PulseEngine engine(caseLine, caseClock, caseRing, host, c.t1Us, c.t2Us, limited);
    if (c.reversed) caseClock.At(0, [&] { engine.Reverse(); });
    engine.Run();
    const int64_t highNs = static_cast<int64_t>(c.reversed ? c.t2Us : c.t1Us) * kMicro;
    uint64_t wholeHighLevels = 0;
    for (size_t i = 1; i < caseLine.changes.size(); ++i) {
      const LineChange& before = caseLine.changes[i - 1];
      if (!before.rts || caseLine.changes[i].rts) continue;
      EXPECT_EQ(caseLine.changes[i].timeNs - before.timeNs, highNs) << "+12 V from " << before;
      ++wholeHighLevels;
    }
    ASSERT_FALSE(caseLine.changes.empty());
    EXPECT_FALSE(caseLine.changes.back().rts);
    EXPECT_GE(caseLine.changes.back().timeNs, c.limitUs * kMicro);
    EXPECT_EQ(engine.status().pulses, c.pulses);
    if (!c.reversed) {
      EXPECT_EQ(wholeHighLevels, c.pulses);
    }
  }
}

}  // namespace
}  // namespace pyx::generator
