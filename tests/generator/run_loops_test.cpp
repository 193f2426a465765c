// The loops that run beside the engine, the script's (headless) and the screen's: what the
// summary takes from the engine, and how a stop ends when the line's driver holds the timing
// thread.

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "engine_fakes.h"
#include "generator/engine_stop.h"
#include "generator/screen_loop.h"
#include "generator/headless_run.h"
#include "platform/pc/display.h"

namespace pyx::generator {
namespace {

using test::FakeEdgeClock;
using test::FakeModemLine;
using test::FakeTimingHost;

std::optional<int> NoSignal(int64_t) { return std::nullopt; }

bool Says(const std::string& summary, const std::string& field) {
  return (" " + summary + " ").find(" " + field + " ") != std::string::npos;
}

// The engine ran far ahead of the reader: the ring kept its first 64 records, the final one
// among those dropped. The counts and the run's time are still whole, and the summary
// says how many edges its percentiles are over.
TEST(HeadlessRun, TheSummaryIsTheEnginesAccountAndSaysWhatTheRingDropped) {
  FakeEdgeClock clock;
  FakeModemLine line(clock);
  FakeTimingHost host;
  EdgeRing ring(64);
  EngineOptions options;
  options.periodLimit = 100;
  PulseEngine engine(line, clock, ring, host, 1000, 500, options);
  engine.Run();
  const HeadlessOutcome outcome = RunHeadless(HeadlessParts{clock, engine, ring, NoSignal});
  EXPECT_EQ(outcome.exitStatus, 0);
  const std::string summary = SummaryLine(outcome.summary);
  for (const char* field : {"pulses=100", "edges=200", "missed=0", "seconds=0.150000",
                            "dropped=136", "percentiles_over=64", "final_write=done"}) {
    EXPECT_TRUE(Says(summary, field)) << field << " in " << summary;
  }
}

// 20 µs writes at 10 / 10 µs: the count still ends, and the summary says the line could not
// follow.
TEST(HeadlessRun, ALineTooSlowForItsHalfPeriodsIsSaidSo) {
  FakeEdgeClock clock;
  FakeModemLine line(clock);
  line.writeNs = 20 * kNanosPerMicro;
  FakeTimingHost host;
  EdgeRing ring;
  EngineOptions options;
  options.periodLimit = 100;
  PulseEngine engine(line, clock, ring, host, 10, 10, options);
  clock.At(10 * kNanosPerSecond, [&] { engine.Stop(); });  // should the count never end
  engine.Run();
  const std::string summary =
      SummaryJson(RunHeadless(HeadlessParts{clock, engine, ring, NoSignal}).summary);
  EXPECT_NE(summary.find("\"pulses\":100,"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\"line_follows\":false"), std::string::npos) << summary;
}

// The timing thread is held in the line's driver (a TIOCMSET that does not return) when the
// stop comes. The loop gives up on it within 100 ms of the request, on its own clock, and says
// that the final write was skipped; the driver lets go only a (virtual) minute later.
class HeldLine : public ::testing::Test {
 public:
  HeldLine() {
    line.HoldAtSet(5);
    timing = std::thread([this] { engine.Run(); });
    loopClock.At(60 * kNanosPerSecond, [this] { line.LetGo(); });
  }
  ~HeldLine() override {
    line.LetGo();
    timing.join();
  }
  // Once the thread is held: the time of the request.
  int64_t WaitUntilHeld() {
    line.WaitUntilHeld();
    requestNs = loopClock.NowNs();
    return requestNs;
  }

  FakeEdgeClock engineClock;  // the timing thread's own
  FakeModemLine line{engineClock};
  FakeTimingHost host;
  EdgeRing ring;
  PulseEngine engine{line, engineClock, ring, host, 1000, 1000};
  std::thread timing;
  FakeEdgeClock loopClock;
  int64_t requestNs = -1;
};

TEST_F(HeldLine, SigtermEndsAHeadlessRunAndTheSummarySaysTheFinalWriteWasSkipped) {
  const HeadlessOutcome outcome =
      RunHeadless(HeadlessParts{loopClock, engine, ring, [this](int64_t) -> std::optional<int> {
                                  WaitUntilHeld();
                                  return SIGTERM;
                                }});
  EXPECT_LE(loopClock.NowNs() - requestNs, 100 * kNanosPerMilli);
  EXPECT_TRUE(outcome.timingThreadHeld);
  EXPECT_EQ(outcome.exitStatus, 128 + SIGTERM);
  EXPECT_EQ(outcome.summary.finalWrite, FinalWrite::Skipped);
  EXPECT_TRUE(Says(SummaryLine(outcome.summary), "final_write=skipped"));
  EXPECT_EQ(outcome.summary.edges, 5u);
  EXPECT_EQ(outcome.summary.endNs, loopClock.NowNs());
}

// Esc, read once the thread is held.
class EscOnceHeld : public KeyInput {
 public:
  explicit EscOnceHeld(HeldLine& test) : test_(test) {}
  std::optional<PcKey> Read(bool) override {
    test_.WaitUntilHeld();
    return PcKey::Char(key::Esc);
  }
  std::optional<PcKey> ReadUntil(int64_t) override { return Read(false); }

 private:
  HeldLine& test_;
};

TEST_F(HeldLine, EscEndsTheScreensRunAndSaysTheTimingThreadWasLeftHeld) {
  NullDisplay display;
  Console console(display);
  EscOnceHeld keys(*this);
  const GeneratorOutcome outcome =
      RunScreenLoop(ScreenLoopParts{console, keys, loopClock, engine, ring, {}, 1});
  EXPECT_LE(loopClock.NowNs() - requestNs, 100 * kNanosPerMilli);
  EXPECT_TRUE(outcome.timingThreadHeld);
  EXPECT_EQ(outcome.exitStatus, 1) << "the line is not known to be at -12 V";
  EXPECT_FALSE(engine.status().finished);
}

// A stop that the engine answers in time waits no longer than that.
TEST(StopEngine, WaitsOnlyAsLongAsTheEngineTakes) {
  FakeEdgeClock clock;
  FakeModemLine line(clock);
  FakeTimingHost host;
  EdgeRing ring;
  PulseEngine engine(line, clock, ring, host, 1000, 1000);
  engine.Stop();
  engine.Run();
  const int64_t beforeNs = clock.NowNs();
  int calls = 0;
  EXPECT_TRUE(StopEngine(engine, clock, [&] { ++calls; }));
  EXPECT_EQ(clock.NowNs(), beforeNs);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(engine.status().finalWrite, FinalWrite::Done);
}

}  // namespace
}  // namespace pyx::generator
