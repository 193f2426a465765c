// The measuring thread and the loops that read it: a refusal at the first wait ends the start,
// a watch that never wakes is left behind within a bounded time, and both loops feed the
// matcher with the engine's edges and the input's changes.

#include "generator/measuring_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "engine_fakes.h"
#include "generator/screen_loop.h"
#include "generator/headless_run.h"
#include "generator/measurement_run.h"
#include "platform/pc/display.h"
#include "platform/services/keys.h"

namespace pyx::generator {
namespace {

using test::FakeEdgeClock;
using test::FakeModemLine;
using test::FakeTimingHost;

// Hands out the changes it was given, then waits until Interrupt, or for good when it is
// deaf to it (a driver that never wakes); or refuses its first wait.
class ScriptedWatch : public InputWatch {
 public:
  explicit ScriptedWatch(std::vector<InputChange> changes = {}, bool deaf = false,
                         bool refuses = false)
      : changes_(std::move(changes)), deaf_(deaf), refuses_(refuses) {}
  ~ScriptedWatch() override { LetGo(); }
  InputLevels Levels() override { return {}; }
  std::optional<InputChange> WaitForChange() override {
    if (refuses_) throw InputsUnwatchable("the driver cannot wait (TIOCMIWAIT: refused)");
    if (next_ < changes_.size()) return changes_[next_++];
    handedAll = true;  // every change before this wait is in the ring
    std::unique_lock lock(mutex_);
    woken_.wait(lock, [this] { return interrupted_ && (!deaf_ || letGo_); });
    return std::nullopt;
  }
  void Interrupt() override {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    woken_.notify_all();
  }
  std::atomic<bool> handedAll{false};
  // The driver lets the deaf wait go at last (the test's end).
  void LetGo() {
    std::lock_guard lock(mutex_);
    letGo_ = interrupted_ = true;
    woken_.notify_all();
  }

 private:
  std::vector<InputChange> changes_;
  size_t next_ = 0;
  const bool deaf_;
  const bool refuses_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool interrupted_ = false;
  bool letGo_ = false;
};

TEST(MeasuringThread, AWaitRefusedAtOnceEndsTheStartWithItsWords) {
  MeasuringThread thread(std::make_unique<ScriptedWatch>(std::vector<InputChange>{}, false, true));
  EXPECT_EQ(thread.Start(), "the driver cannot wait (TIOCMIWAIT: refused)");
  EXPECT_TRUE(thread.refused());
  EXPECT_TRUE(thread.Stop());
}

// Bounded on real time: the thread is a real one, and the watch never returns. What the bound
// is does not matter here, only that the stop comes back at all.
TEST(MeasuringThread, AWatchThatNeverWakesIsLeftBehind) {
  auto watch = std::make_unique<ScriptedWatch>(std::vector<InputChange>{}, true);
  ScriptedWatch& deaf = *watch;
  auto thread = std::make_unique<MeasuringThread>(std::move(watch));
  EXPECT_EQ(thread->Start(), "");
  EXPECT_FALSE(thread->Stop());
  EXPECT_FALSE(thread->failed());
  thread.reset();  // the thread keeps the watch it is in
  deaf.LetGo();
}

TEST(MeasuringThread, HandsEachChangeToTheReaderInItsOrder) {
  std::vector<InputChange> changes(3);
  for (size_t i = 0; i < changes.size(); ++i) changes[i].timeNs = static_cast<int64_t>(i + 1);
  MeasuringThread thread(std::make_unique<ScriptedWatch>(changes));
  ASSERT_EQ(thread.Start(), "");
  std::vector<int64_t> seen;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (seen.size() < 3 && std::chrono::steady_clock::now() < giveUp)
    thread.Drain([&](const InputChange& change) { seen.push_back(change.timeNs); });
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_TRUE(thread.Stop());
  EXPECT_FALSE(thread.failed());
}

// A device that follows the line 120 µs later, made from the line's own record of the run.
std::vector<InputChange> EchoesOf(const std::vector<test::LineChange>& changes) {
  std::vector<InputChange> echoes;
  bool level = false;
  for (const test::LineChange& change : changes) {
    if (change.rts == level) continue;
    level = change.rts;
    InputChange echo;
    echo.timeNs = change.timeNs + 120 * kNanosPerMicro;
    echo.levels.high[0] = level;
    echo.transitions[0] = 1;
    echoes.push_back(echo);
  }
  return echoes;
}

struct MeasuredRun {
  MeasuredRun(bool deaf = false) {
    EngineOptions options;
    options.periodLimit = 50;
    engine = std::make_unique<PulseEngine>(line, clock, ring, host, 1000, 1000, options);
    engine->Run();
    auto scripted =
        std::make_unique<ScriptedWatch>(deaf ? std::vector<InputChange>{} : EchoesOf(line.changes), deaf);
    ScriptedWatch& watch = *scripted;
    thread = std::make_unique<MeasuringThread>(std::move(scripted));
    EXPECT_EQ(thread->Start(), "");
    // The loops wait for the last echoes on their virtual clock, which a real thread does not
    // keep up with: every change is handed over first.
    while (!watch.handedAll) std::this_thread::yield();
    measurement = std::make_unique<MeasurementRun>(*thread, ModemInput::Cts, InputLevels{});
  }
  FakeEdgeClock clock;
  FakeModemLine line{clock};
  FakeTimingHost host;
  EdgeRing ring;
  std::unique_ptr<PulseEngine> engine;
  std::unique_ptr<MeasuringThread> thread;
  std::unique_ptr<MeasurementRun> measurement;
};

std::optional<int> NoSignal(int64_t) { return std::nullopt; }

TEST(MeasuredRun, TheScriptsLoopPutsTheMeasurementInTheSummary) {
  MeasuredRun run;
  const HeadlessOutcome outcome = RunHeadless(
      HeadlessParts{run.clock, *run.engine, run.ring, NoSignal, run.measurement.get()});
  EXPECT_EQ(outcome.exitStatus, 0);
  ASSERT_TRUE(outcome.summary.measurement.has_value());
  const EchoFigures& figures = *outcome.summary.measurement;
  EXPECT_EQ(figures.polarity, Polarity::Follows);
  EXPECT_EQ(figures.rises.back, 50u);
  EXPECT_EQ(figures.falls.back, 50u);
  EXPECT_EQ(figures.lost(), 0u);
  const std::string line = SummaryLine(outcome.summary);
  EXPECT_NE(line.find(" line=rts measured=cts polarity=follows rises_back=50 rises_lost=0 "
                      "falls_back=50 falls_lost=0 extra=0 rise_p50_us=119.9 "),
            std::string::npos)
      << line;
}

// The emulated 8250 in loop mode never raises the interrupt: nothing comes back, the run
// still ends (in a bounded time, with the watch left behind), and says so.
TEST(MeasuredRun, AWatchThatNeverWakesEndsTheRunWithNothingBack) {
  MeasuredRun run(true);
  const HeadlessOutcome outcome = RunHeadless(
      HeadlessParts{run.clock, *run.engine, run.ring, NoSignal, run.measurement.get()});
  EXPECT_EQ(outcome.exitStatus, 0);
  ASSERT_TRUE(outcome.summary.measurement.has_value());
  EXPECT_EQ(outcome.summary.measurement->polarity, Polarity::Unknown);
  EXPECT_EQ(outcome.summary.measurement->lost(), 100u);
  EXPECT_NE(SummaryJson(outcome.summary).find("\"polarity\":\"unknown\",\"rises_back\":0,"),
            std::string::npos);
}

// Hands out its changes as the test releases them, as a measuring thread that a busy machine
// keeps waiting would: the first ones at once, the rest one at a time.
class TrickleWatch : public InputWatch {
 public:
  explicit TrickleWatch(std::vector<InputChange> changes) : changes_(std::move(changes)) {}
  InputLevels Levels() override { return {}; }
  std::optional<InputChange> WaitForChange() override {
    std::unique_lock lock(mutex_);
    handed_ = next_;  // the change handed out before this wait is in the ring by now
    woken_.notify_all();
    woken_.wait(lock, [this] { return interrupted_ || released_ > next_; });
    if (interrupted_) return std::nullopt;
    return changes_[next_++];
  }
  void Interrupt() override {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    woken_.notify_all();
  }
  // Lets the first n changes go, and waits until the reader can have them.
  void Release(size_t n) {
    std::unique_lock lock(mutex_);
    released_ = std::min(n, changes_.size());
    woken_.notify_all();
    woken_.wait(lock, [this] { return handed_ >= released_; });
  }
  size_t size() const { return changes_.size(); }

 private:
  std::vector<InputChange> changes_;
  std::mutex mutex_;
  std::condition_variable woken_;
  size_t next_ = 0, handed_ = 0, released_ = 0;
  bool interrupted_ = false;
};

// The last three echoes come in 60, 120 and 180 ms after the train's end: each one that comes
// starts the wait again, so none of them is counted lost.
TEST(MeasuredRun, EchoesLateToComeInAreWaitedForNotCountedLost) {
  FakeEdgeClock clock;
  FakeModemLine line{clock};
  FakeTimingHost host;
  EdgeRing ring;
  EngineOptions options;
  options.periodLimit = 50;
  PulseEngine engine(line, clock, ring, host, 1000, 1000, options);
  engine.Run();
  auto trickle = std::make_unique<TrickleWatch>(EchoesOf(line.changes));
  TrickleWatch& watch = *trickle;
  MeasuringThread thread(std::move(trickle));
  ASSERT_EQ(thread.Start(), "");
  MeasurementRun measurement(thread, ModemInput::Cts, InputLevels{});
  ring.Drain([&](const EdgeRecord& record) { measurement.AddEdge(record); });
  const size_t late = 3;
  watch.Release(watch.size() - late);
  const int64_t endNs = clock.NowNs();
  clock.beforeSleep = [&] {
    const auto since = static_cast<size_t>((clock.NowNs() - endNs) / (60 * kNanosPerMilli));
    watch.Release(watch.size() - late + std::min(since, late));
  };
  EXPECT_TRUE(measurement.End(clock));
  const EchoFigures figures = measurement.Figures();
  EXPECT_EQ(figures.rises.back, 50u);
  EXPECT_EQ(figures.falls.back, 50u);
  EXPECT_EQ(figures.lost(), 0u);
  EXPECT_GE(clock.NowNs() - endNs, 180 * kNanosPerMilli);
}

// The screen's loop shows what has come back on row 24, and ends on Esc.
TEST(MeasuredRun, TheScreensLoopShowsTheMeasurement) {
  MeasuredRun run;
  NullDisplay display;
  Console console(display);
  struct EscLater : KeyInput {
    int reads = 0;
    std::optional<PcKey> Read(bool) override {
      if (++reads < 20) return std::nullopt;
      return PcKey::Char(key::Esc);
    }
    std::optional<PcKey> ReadUntil(int64_t) override { return Read(false); }
  } keys;
  ScreenLoopParts parts{console, keys, run.clock, *run.engine, run.ring, {}, 1};
  parts.measurement = run.measurement.get();
  const GeneratorOutcome outcome = RunScreenLoop(parts);
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(run.measurement->Figures().back(), 100u);
}

}  // namespace
}  // namespace pyx::generator
