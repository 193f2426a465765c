// The pairing of the measured input's changes with the output's edges, and the figures of
// the account that fits, on fabricated edges and changes in virtual time.

#include "generator/echo_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "generator/input_measurement.h"

namespace pyx::generator {
namespace {

constexpr int64_t kUs = kNanosPerMicro;
constexpr int64_t kWriteNs = 100;  // each write of the fabricated wave takes this long

// A square wave of periods of t1 high then t2 low, starting high, the line low before it; the
// final write (low) last.
std::vector<EdgeRecord> Wave(int64_t t1Ns, int64_t t2Ns, int periods, bool endsHigh = false) {
  std::vector<EdgeRecord> records;
  int64_t atNs = kNanosPerMilli;
  uint64_t index = 0;
  for (int period = 0; period < periods; ++period) {
    for (bool high : {true, false}) {
      if (endsHigh && period + 1 == periods && !high) break;
      records.push_back({index++, atNs, atNs, atNs + kWriteNs, 0, high, true,
                         EdgeRecord::Kind::Scheduled});
      atNs += high ? t1Ns : t2Ns;
    }
  }
  records.push_back({index, atNs, atNs, atNs + kWriteNs, 0, false, true, EdgeRecord::Kind::Final});
  return records;
}

// A device under test: its input goes to the output's level (or the other one) after the
// edge's delay, but for the edges it loses; a change is seen only where the level moves.
struct Device {
  int64_t riseDelayNs = 120 * kUs;  // after a rising output edge
  int64_t fallDelayNs = 120 * kUs;
  bool inverts = false;
  std::function<bool(size_t edge)> loses = [](size_t) { return false; };
  int64_t uncertaintyNs = 0;
};

std::vector<InputChange> Echoes(const std::vector<EdgeRecord>& wave, const Device& device,
                                bool inputHighBefore) {
  std::vector<InputChange> changes;
  bool input = inputHighBefore;
  bool output = inputHighBefore != device.inverts;
  for (size_t i = 0; i < wave.size(); ++i) {
    if (wave[i].rts == output) continue;  // no edge
    output = wave[i].rts;
    if (device.loses(i)) continue;
    const bool level = output != device.inverts;
    if (level == input) continue;
    input = level;
    InputChange change;
    change.timeNs = wave[i].writeReturnNs + (output ? device.riseDelayNs : device.fallDelayNs);
    change.uncertaintyNs = device.uncertaintyNs;
    change.levels.high[0] = level;
    change.transitions[0] = 1;
    changes.push_back(change);
  }
  std::sort(changes.begin(), changes.end(),
            [](const InputChange& a, const InputChange& b) { return a.timeNs < b.timeNs; });
  return changes;
}

InputLevels CtsAt(bool high) {
  InputLevels levels;
  levels.high[0] = high;
  return levels;
}

EchoFigures Measured(const std::vector<EdgeRecord>& wave, const std::vector<InputChange>& changes,
                     bool inputHighBefore) {
  InputMeasurement measurement(ModemInput::Cts, CtsAt(inputHighBefore));
  for (const EdgeRecord& record : wave) measurement.AddEdge(record);
  for (const InputChange& change : changes) measurement.AddChange(change);
  measurement.Finish();
  return measurement.Figures();
}

struct Case {
  const char* name;
  int64_t t1Ns, t2Ns;
  Device device;
  Polarity polarity;
  uint64_t risesBack, risesLost, fallsBack, fallsLost;
  int64_t riseP50Ns, fallP50Ns;
  int64_t highChangeNs, lowChangeNs;
};

TEST(EchoMatcher, PairsEachChangeWithTheEdgeThatMadeItAndFindsThePolarity) {
  const Case cases[] = {
      {"follows 120 us", 1000 * kUs, 1000 * kUs, Device{}, Polarity::Follows, 100, 0, 100, 0,
       120 * kUs, 120 * kUs, 0, 0},
      {"inverts, 35 us after a rise and 80 us after a fall", 1000 * kUs, 1000 * kUs,
       Device{35 * kUs, 80 * kUs, true}, Polarity::Inverted, 100, 0, 100, 0, 35 * kUs, 80 * kUs,
       45 * kUs, -45 * kUs},
      // Longer than the half period before the next edge: the edge in between is of the
      // other direction, and the first and last edges say which account fits.
      {"a delay longer than the half period", 1000 * kUs, 1000 * kUs, Device{1200 * kUs, 1200 * kUs},
       Polarity::Follows, 100, 0, 100, 0, 1200 * kUs, 1200 * kUs, 0, 0},
      {"short pulses, long pauses", 100 * kUs, 5000 * kUs, Device{60 * kUs, 20 * kUs},
       Polarity::Follows, 100, 0, 100, 0, 60 * kUs, 20 * kUs, -40 * kUs, 40 * kUs},
      // Each lost edge leaves the input at the level the next edge asks for, so that one does
      // not come back either: after the first two, one edge in three comes back.
      {"every third edge lost", 1000 * kUs, 1000 * kUs,
       Device{120 * kUs, 120 * kUs, false, [](size_t edge) { return edge % 3 == 2; }},
       Polarity::Follows, 34, 66, 34, 66, 120 * kUs, 120 * kUs, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<EdgeRecord> wave = Wave(c.t1Ns, c.t2Ns, 100);
    // Before the first edge the input answers the line's low level.
    const bool inputHighBefore = c.device.inverts;
    const EchoFigures figures =
        Measured(wave, Echoes(wave, c.device, inputHighBefore), inputHighBefore);
    EXPECT_EQ(figures.polarity, c.polarity);
    EXPECT_EQ(figures.rises.back, c.risesBack);
    EXPECT_EQ(figures.rises.lost, c.risesLost);
    EXPECT_EQ(figures.falls.back, c.fallsBack);
    EXPECT_EQ(figures.falls.lost, c.fallsLost);
    EXPECT_EQ(figures.extra, 0u);
    // The figures are kept to 0.2 % of themselves.
    EXPECT_NEAR(static_cast<double>(figures.rises.p50Ns.value_or(-1)), c.riseP50Ns, c.riseP50Ns / 500.0);
    EXPECT_NEAR(static_cast<double>(figures.falls.p50Ns.value_or(-1)), c.fallP50Ns, c.fallP50Ns / 500.0);
    EXPECT_NEAR(static_cast<double>(figures.highChangeNs.value_or(-1)), c.highChangeNs, 200);
    EXPECT_NEAR(static_cast<double>(figures.lowChangeNs.value_or(-1)), c.lowChangeNs, 200);
    ASSERT_TRUE(figures.resolutionNs.has_value());
    EXPECT_GE(*figures.resolutionNs, kWriteNs);
  }
}

// A device line is opened with RTS raised: an inverter's input is low before the first edge,
// which then changes nothing and is no edge that could be lost.
TEST(EchoMatcher, AFirstEdgeAtTheLevelTheLineHadIsNone) {
  const std::vector<EdgeRecord> wave = Wave(1000 * kUs, 1000 * kUs, 10);
  const EchoFigures figures =
      Measured(wave, Echoes(wave, Device{50 * kUs, 50 * kUs, true}, false), false);
  EXPECT_EQ(figures.polarity, Polarity::Inverted);
  EXPECT_EQ(figures.rises.back, 9u);
  EXPECT_EQ(figures.falls.back, 10u);
  EXPECT_EQ(figures.lost(), 0u);
  EXPECT_EQ(figures.extra, 0u);
}

// Nothing back: no delays, every edge lost, and still the resolution the line could give at
// best (its writes' width and its report interval), so that the run says what it could see.
TEST(EchoMatcher, NothingBackLeavesNoFiguresAndEveryEdgeLost) {
  const std::vector<EdgeRecord> wave = Wave(1000 * kUs, 1000 * kUs, 10);
  const EchoFigures figures = Measured(wave, {}, false);
  EXPECT_EQ(figures.polarity, Polarity::Unknown);
  EXPECT_EQ(figures.back(), 0u);
  EXPECT_EQ(figures.rises.lost, 10u);
  EXPECT_EQ(figures.falls.lost, 10u);
  EXPECT_FALSE(figures.rises.p50Ns || figures.falls.maxNs || figures.highChangeNs);
  EXPECT_EQ(figures.resolutionNs, kWriteNs);

  constexpr int64_t kLatencyTimerNs = 16 * kNanosPerMilli;
  InputMeasurement throughAdapter(ModemInput::Cts, CtsAt(false), 1, WaveLine::Rts, kLatencyTimerNs);
  for (const EdgeRecord& record : wave) throughAdapter.AddEdge(record);
  EXPECT_EQ(throughAdapter.Figures().waiting, 20u) << "awaited while the run goes on";
  EXPECT_EQ(throughAdapter.Figures().resolutionNs, kWriteNs + kLatencyTimerNs);
  throughAdapter.Finish();
  EXPECT_EQ(throughAdapter.Figures().waiting, 0u);
  EXPECT_EQ(throughAdapter.Figures().lost(), 20u);

  EXPECT_FALSE(InputMeasurement(ModemInput::Cts, CtsAt(false)).Figures().resolutionNs)
      << "before the first edge nothing is known";
}

// The final write puts the line low: an edge when the run ended high, and none after a fall.
TEST(EchoMatcher, TheFinalWriteIsAnEdgeOnlyWhenItChangedTheLevel) {
  for (bool endsHigh : {false, true}) {
    SCOPED_TRACE(endsHigh ? "ended high" : "ended low");
    const std::vector<EdgeRecord> wave = Wave(1000 * kUs, 1000 * kUs, 10, endsHigh);
    const EchoFigures figures = Measured(wave, Echoes(wave, Device{}, false), false);
    EXPECT_EQ(figures.rises.back, 10u);
    EXPECT_EQ(figures.falls.back, 10u);
    EXPECT_EQ(figures.lost(), 0u);
    EXPECT_EQ(figures.extra, 0u);
  }
}

// What the driver counted beyond what the levels show: a bounce that ends at the new level,
// a glitch that went and came back, and a change that no edge can have made.
TEST(EchoMatcher, GlitchesBouncesAndChangesOfNoEdgeAreExtra) {
  const std::vector<EdgeRecord> wave = Wave(1000 * kUs, 1000 * kUs, 10);
  std::vector<InputChange> changes = Echoes(wave, Device{}, false);
  changes[0].transitions[0] = 3;  // rose, fell, rose
  InputChange glitch = changes[1];
  glitch.timeNs = changes[1].timeNs + 300 * kUs;  // low, and back low after a spike
  glitch.transitions[0] = 2;
  changes.insert(changes.begin() + 2, glitch);
  InputChange early;  // a rise before any edge
  early.timeNs = 10 * kUs;
  early.levels.high[0] = true;
  early.transitions[0] = 1;
  InputChange back = early;
  back.timeNs = 20 * kUs;
  back.levels.high[0] = false;
  changes.insert(changes.begin(), {early, back});
  const EchoFigures figures = Measured(wave, changes, false);
  EXPECT_EQ(figures.polarity, Polarity::Follows);
  EXPECT_EQ(figures.back(), 20u);
  EXPECT_EQ(figures.lost(), 0u);
  EXPECT_EQ(figures.extra, 2u + 2u + 2u);
}

// A change handed over before the edge that made it (the reader drained the changes first) is
// paired only once an edge after it is known.
TEST(EchoMatcher, AChangeWaitsForTheEdgesBeforeIt) {
  const std::vector<EdgeRecord> wave = Wave(1000 * kUs, 1000 * kUs, 10);
  const std::vector<InputChange> changes = Echoes(wave, Device{}, false);
  InputMeasurement measurement(ModemInput::Cts, CtsAt(false));
  size_t next = 0;
  for (const EdgeRecord& record : wave) {
    // Every change up to the edge after this one, before the edge itself.
    const int64_t untilNs = record.writeReturnNs + 1000 * kUs;
    for (; next < changes.size() && changes[next].timeNs < untilNs; ++next)
      measurement.AddChange(changes[next]);
    measurement.AddEdge(record);
  }
  measurement.Finish();
  const EchoFigures figures = measurement.Figures();
  EXPECT_EQ(figures.back(), 20u);
  EXPECT_EQ(figures.lost(), 0u);
  EXPECT_EQ(figures.extra, 0u);
  EXPECT_NEAR(static_cast<double>(figures.rises.p50Ns.value_or(0)), 120 * kUs, 120 * kUs / 500.0);
}

// The resolution: the stamps' uncertainty with the edge's write, the clock's at least.
TEST(EchoMatcher, TheResolutionIsTheUncertaintyOfTheChangesUsed) {
  const std::vector<EdgeRecord> wave = Wave(1000 * kUs, 1000 * kUs, 10);
  Device device;
  device.riseDelayNs = device.fallDelayNs = 800;  // a fine step for the delays themselves
  device.uncertaintyNs = 16 * kNanosPerMilli;      // an FTDI adapter's latency timer
  InputMeasurement measurement(ModemInput::Cts, CtsAt(false), 1);
  for (const EdgeRecord& record : wave) measurement.AddEdge(record);
  for (const InputChange& change : Echoes(wave, device, false)) measurement.AddChange(change);
  measurement.Finish();
  const int64_t resolution = measurement.Figures().resolutionNs.value_or(0);
  EXPECT_GE(resolution, 16 * kNanosPerMilli + kWriteNs - (16 * kNanosPerMilli) / 500);
  EXPECT_LE(resolution, 16 * kNanosPerMilli + kWriteNs);

  InputMeasurement coarseClock(ModemInput::Cts, CtsAt(false), 4 * kUs);
  device.uncertaintyNs = 0;
  for (const EdgeRecord& record : wave) coarseClock.AddEdge(record);
  for (const InputChange& change : Echoes(wave, device, false)) coarseClock.AddChange(change);
  coarseClock.Finish();
  EXPECT_EQ(coarseClock.Figures().resolutionNs, 4 * kUs);
}

// Only the measured input's changes count; a change of another input alone is passed over.
TEST(EchoMatcher, OtherInputsChangesArePassedOver) {
  const std::vector<EdgeRecord> wave = Wave(1000 * kUs, 1000 * kUs, 5);
  std::vector<InputChange> changes = Echoes(wave, Device{}, false);
  InputMeasurement measurement(ModemInput::Dsr, InputLevels{});
  for (const EdgeRecord& record : wave) measurement.AddEdge(record);
  for (InputChange change : changes) {
    change.levels.high[1] = change.levels.high[0];  // DSR as well
    change.transitions[1] = 1;
    change.levels.high[0] = false;  // and CTS not at all
    change.transitions[0] = 0;
    measurement.AddChange(change);
  }
  InputChange ring;  // RI alone
  ring.timeNs = wave.back().writeReturnNs + 5 * kUs;
  ring.transitions[3] = 1;
  measurement.AddChange(ring);
  measurement.Finish();
  const EchoFigures figures = measurement.Figures();
  EXPECT_EQ(figures.input, ModemInput::Dsr);
  EXPECT_EQ(figures.back(), 10u);
  EXPECT_EQ(figures.extra, 0u);
}

// The wave's level is that of the output that carries it; a pair's DTR is its inverse.
TEST(EchoMatcher, TheEdgesAreThoseOfTheOutputTheWaveIsOn) {
  struct Case {
    WaveLine line;
    bool rts, dtr;
    bool high;
  };
  const Case cases[] = {
      {WaveLine::Rts, true, true, true},  {WaveLine::Rts, false, true, false},
      {WaveLine::Dtr, true, true, true},  {WaveLine::Dtr, true, false, false},
      {WaveLine::Pair, true, false, true}, {WaveLine::Pair, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(WaveLineName(c.line)) + (c.high ? " high" : " low"));
    EdgeRecord record;
    record.rts = c.rts;
    record.dtr = c.dtr;
    EXPECT_EQ(OutputEdgeOf(record, c.line).high, c.high);
  }
}

}  // namespace
}  // namespace pyx::generator
