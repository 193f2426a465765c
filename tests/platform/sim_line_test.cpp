// A simulated line's inputs: the device under test's answers at their exact times, and a
// 16550's internal loop. Virtual time throughout, but where a wait is woken from another thread.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_clock.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/serial/sim_line.h"

namespace pyx {
namespace {

constexpr int64_t kUs = kNanosPerMicro;

// A virtual clock that ends the watch's wait once it would sleep past the end of the script,
// so that a test on one thread takes every change and then stops.
class ScriptClock : public FakeClock {
 public:
  void SleepUntil(int64_t deadlineNs) override {
    if (deadlineNs > horizonNs && watch) watch->Interrupt();
    FakeClock::SleepUntil(deadlineNs);
  }
  int64_t NowNs() override {
    ++reads;
    return FakeClock::NowNs();
  }
  int64_t horizonNs = 0;
  InputWatch* watch = nullptr;
  int reads = 0;
};

// "120 1000 1000": the time in µs, the levels of CTS DSR DCD RI, and their transitions.
std::string Shown(const InputChange& change) {
  std::string text = change.timeNs % kUs == 0 ? std::to_string(change.timeNs / kUs)
                                              : std::to_string(change.timeNs) + "ns";
  text += ' ';
  for (bool high : change.levels.high) text += high ? '1' : '0';
  text += ' ';
  for (uint32_t count : change.transitions) text += std::to_string(count);
  if (change.uncertaintyNs != 0) text += " ±" + std::to_string(change.uncertaintyNs);
  return text;
}

std::string Shown(const InputLevels& levels) {
  std::string text;
  for (bool high : levels.high) text += high ? '1' : '0';
  return text;
}

struct Step {
  int64_t atUs;
  enum { Set, LoopOn, LoopOff } what;
  bool dtr = false;
  bool rts = false;
};
Step SetAt(int64_t atUs, bool dtr, bool rts) { return {atUs, Step::Set, dtr, rts}; }
Step Rts(int64_t atUs, bool rts) { return {atUs, Step::Set, false, rts}; }

struct ScriptedRun {
  std::string levelsAtStart;
  std::vector<std::string> changes;
};

// The line is watched from the start; the steps run at their times, then every change the
// watch gives until 10 ms after the last step.
ScriptedRun Scripted(std::optional<SimDevice> device, const std::vector<Step>& steps) {
  ScriptClock clock;
  SimLine line(clock, std::move(device));
  std::unique_ptr<InputWatch> watch = line.WatchInputs();
  ScriptedRun run{Shown(watch->Levels()), {}};
  for (const Step& step : steps) {
    clock.SleepUntil(step.atUs * kUs);
    switch (step.what) {
      case Step::Set: line.Set(step.dtr, step.rts); break;
      case Step::LoopOn: EXPECT_TRUE(line.SetLoopback(true)); break;
      case Step::LoopOff: EXPECT_TRUE(line.SetLoopback(false)); break;
    }
  }
  // Steps and waits take turns here only to stay on one thread; the watch takes changes in
  // time order whatever came first.
  clock.horizonNs = clock.NowNs() + 10 * kNanosPerMilli;
  clock.watch = watch.get();
  while (std::optional<InputChange> change = watch->WaitForChange())
    run.changes.push_back(Shown(*change));
  return run;
}

SimDevice Device(const std::string& description) {
  const SimDeviceParse parsed = ParseSimDevice(description);
  EXPECT_TRUE(parsed.device) << description << ": " << parsed.problem;
  return parsed.device.value_or(SimDevice{});
}

TEST(SimLineDevice, AnswersEachScriptAtTheExactTimes) {
  struct Case {
    const char* what;
    const char* description;
    std::vector<Step> steps;
    std::string levelsAtStart;
    std::vector<std::string> changes;
  };
  std::vector<Step> square;  // RTS up every 200 µs, down 100 µs later, six times
  for (int i = 0; i < 12; ++i) square.push_back(Rts(i * 100, i % 2 == 0));
  const Case cases[] = {
      {"follows 120 µs later, and only the output it follows", "cts=rts+120us",
       {Rts(0, true), SetAt(500, true, true), Rts(1000, false), Rts(2000, true)},
       "0000",
       {"120 1000 1000", "1120 0000 1000", "2120 1000 1000"}},
      {"inverted: high from the start, 35 µs after the rise and 80 µs after the fall",
       "cts=!rts+35us/80us",
       {Rts(0, true), Rts(1000, false)},
       "1000",
       {"35 0000 1000", "1080 1000 1000"}},
      {"two inputs changing at one time are one change", "cts=rts,dsr=!dtr",
       {SetAt(0, true, true), SetAt(300, false, true)},
       "0100",
       {"0 1000 1100", "300 1100 0100"}},
      {"not a whole microsecond", "ri=dtr+250ns", {SetAt(10, true, false)}, "0000",
       {"10250ns 0001 0001"}},
      // Changes 3, 6, 9 and 12 are lost; the change after a lost one asks for the level the
      // input kept, which is no change either.
      {"lose=3 misses every third edge", "cts=rts+10us,lose=3", square, "0000",
       {"10 1000 1000", "110 0000 1000", "410 1000 1000", "710 0000 1000", "1010 1000 1000"}},
      {"bounce: back 20 µs later and again 20 µs after that", "cts=rts+100us,bounce=20us",
       {Rts(0, true), Rts(1000, false)},
       "0000",
       {"100 1000 1000", "120 0000 1000", "140 1000 1000", "1100 0000 1000", "1120 1000 1000",
        "1140 0000 1000"}},
      // The output's rise after a lost fall finds CTS high already: no change, so no bounce.
      {"a missed edge and bounce", "cts=rts+10us,lose=2,bounce=5us",
       {Rts(0, true), Rts(100, false), Rts(200, true), Rts(300, false)},
       "0000",
       {"10 1000 1000", "15 0000 1000", "20 1000 1000"}},
      {"a later output change whose answer comes first is given first",
       "cts=rts+300us,dsr=dtr+50us",
       {SetAt(0, false, true), SetAt(100, true, true)},
       "0000",
       {"150 0100 0100", "300 1100 1000"}},
      // The fall's answer (at 110 µs) finds CTS low already; the slow rise's comes at 500 µs
      // and stays, as it would on a device with these delays.
      {"a short pulse whose fall overtakes its rise", "cts=rts+500us/10us",
       {Rts(0, true), Rts(100, false)},
       "0000",
       {"500 1000 1000"}},
      {"a rise and a fall due at one time: a change and back", "cts=rts+100us/50us",
       {Rts(0, true), Rts(50, false)},
       "0000",
       {"100 0000 2000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": sim:" + c.description);
    const ScriptedRun run = Scripted(Device(c.description), c.steps);
    EXPECT_EQ(run.levelsAtStart, c.levelsAtStart);
    EXPECT_EQ(run.changes, c.changes);
  }
}

TEST(SimLineLoopback, RtsComesBackAsCtsAndDtrAsDsrAtOnceAndTheDeviceIsHeldOff) {
  struct Case {
    const char* what;
    std::optional<SimDevice> device;
    std::vector<Step> steps;
    std::vector<std::string> changes;
  };
  const Case cases[] = {
      {"a plain line", std::nullopt,
       {{0, Step::LoopOn}, SetAt(10, true, false), SetAt(20, true, true), SetAt(25, true, true),
        {30, Step::LoopOff}, SetAt(40, false, false), SetAt(50, true, true)},
       {"10 0100 0100", "20 1100 1000", "30 0000 1100"}},
      {"switched on with the outputs on", std::nullopt,
       {SetAt(0, true, true), {10, Step::LoopOn}, SetAt(20, false, false)},
       {"10 1100 1100", "20 0000 1100"}},
      // CTS is high from the device (inverted, RTS off); the loop shows RTS instead, and the
      // device, whose RTS the chip holds off, answers only once the loop is off.
      {"a device on the pins", Device("cts=!rts+5us"),
       {{0, Step::LoopOn}, Rts(10, true), Rts(20, false), Rts(30, true), {40, Step::LoopOff}},
       {"0 0000 1000", "10 1000 1000", "20 0000 1000", "30 1000 1000", "45 0000 1000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Scripted(c.device, c.steps).changes, c.changes);
  }
}

TEST(SimLineWatch, SeesTheChangesDueAfterItBeganAndStartsFromTheLevelsBefore) {
  ScriptClock clock;
  SimLine line(clock, Device("cts=rts+100us"));
  line.Set(false, true);
  clock.Advance(150 * kUs);
  line.Set(false, false);  // its answer is due at 250 µs, after the watch began
  clock.Advance(50 * kUs);
  std::unique_ptr<InputWatch> watch = line.WatchInputs();
  EXPECT_EQ(Shown(watch->Levels()), "1000");
  clock.watch = watch.get();
  clock.horizonNs = kNanosPerMilli;
  std::optional<InputChange> change = watch->WaitForChange();
  ASSERT_TRUE(change);
  EXPECT_EQ(Shown(*change), "250 0000 1000");
  EXPECT_EQ(clock.NowNs(), 250 * kUs) << "slept until it was due";
  EXPECT_FALSE(watch->WaitForChange());
}

// More output changes than the ring holds before anyone watches: the device follows the
// outputs as they are at the end.
TEST(SimLineWatch, AWatchThatComesAWholeRingLateStartsFromTheLatestLevels) {
  for (const bool last : {false, true}) {
    SCOPED_TRACE(last ? "ends high" : "ends low");
    ScriptClock clock;
    SimLine line(clock, Device("cts=rts"));
    const int changes = 10'001 + (last ? 0 : 1);
    for (int i = 0; i < changes; ++i) {
      clock.Advance(10 * kUs);
      line.Set(false, i % 2 == 0);
    }
    EXPECT_EQ(Shown(line.WatchInputs()->Levels()), last ? "1000" : "0000");
  }
}

TEST(SimLineWatch, OneWatchAtATime) {
  FakeClock clock;
  SimLine line(clock, Device("cts=rts"));
  std::unique_ptr<InputWatch> first = line.WatchInputs();
  EXPECT_THROW(line.WatchInputs(), std::logic_error);
  first.reset();
  EXPECT_NO_THROW(line.WatchInputs());
}

TEST(SimLineWatch, AnInterruptBeforeTheWaitEndsItAndLosesNoChange) {
  ScriptClock clock;
  SimLine line(clock, Device("cts=rts+100us"));
  std::unique_ptr<InputWatch> watch = line.WatchInputs();
  line.Set(false, true);
  clock.Advance(200 * kUs);
  watch->Interrupt();
  EXPECT_FALSE(watch->WaitForChange());
  clock.watch = watch.get();
  clock.horizonNs = kNanosPerMilli;
  std::optional<InputChange> change = watch->WaitForChange();
  ASSERT_TRUE(change) << "the interrupt is taken once";
  EXPECT_EQ(Shown(*change), "100 1000 1000");
}

// On the platform clock: a wait for a change an hour away, and one with nothing to wait for,
// each ended from another thread whenever the interrupt comes (before the wait or during it).
TEST(SimLineWatch, AnInterruptFromAnotherThreadEndsAWaitAtOnce) {
  MonotonicClock clock;
  for (const bool device : {true, false}) {
    for (int spin = 0; spin < 50; ++spin) {
      SCOPED_TRACE((device ? "an hour away, " : "a plain line, ") + std::to_string(spin));
      SimLine line(clock, device ? std::optional(Device("cts=rts+3600s")) : std::nullopt);
      std::unique_ptr<InputWatch> watch = line.WatchInputs();
      line.Set(false, true);
      std::optional<InputChange> change;
      std::thread waiting([&] { change = watch->WaitForChange(); });
      for (int i = 0; i < spin * 20; ++i) std::this_thread::yield();
      watch->Interrupt();
      waiting.join();
      EXPECT_FALSE(change);
    }
  }
}

// On the platform clock the wait sleeps until the change is due and gives it the time the
// device made it, whenever the wait itself came back: 120 µs after the Set's own stamp.
TEST(SimLineWatch, OnThePlatformClockTheChangeComesWithItsOwnTime) {
  MonotonicClock clock;
  SimLine line(clock, Device("cts=rts+120us"));
  std::unique_ptr<InputWatch> watch = line.WatchInputs();
  const int64_t beforeNs = clock.NowNs();
  line.Set(false, true);
  const int64_t afterNs = clock.NowNs();
  const std::optional<InputChange> change = watch->WaitForChange();
  ASSERT_TRUE(change);
  EXPECT_GE(change->timeNs, beforeNs + 120 * kUs);
  EXPECT_LE(change->timeNs, afterNs + 120 * kUs);
  EXPECT_GE(clock.NowNs(), change->timeNs) << "never given before it is due";
  EXPECT_EQ(Shown(change->levels), "1000");
}

// The sets of a plain line read no clock and record nothing: they cost what they always did.
TEST(SimLineWatch, APlainLinesSetsReadNoClock) {
  ScriptClock clock;
  SimLine line(clock);
  for (int i = 0; i < 10; ++i) line.Set(i % 2 == 0, true);
  EXPECT_EQ(clock.reads, 0);
  EXPECT_EQ(Shown(line.WatchInputs()->Levels()), "0000") << "no device: every input low";
}

}  // namespace
}  // namespace pyx
