#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sound_cues/music_string.h"
#include "platform/services/error_code.h"
#include "platform/services/keys.h"
#include "support/test_context.h"
#include "wave/square_wave.h"
#include "workout_run.h"

namespace pyx {
namespace {

using test::Ending;

constexpr int64_t kUnit = kSpeakerUnitNs;
constexpr int64_t kPoll = 100 * kNanosPerMicro;
constexpr int64_t kTick = 22 * kUnit;  // the tick sounds 22 units and is silent 3 more
constexpr int64_t kEnterNs = 1 * kNanosPerSecond;
constexpr uint16_t kCom1Register = 0x3FC;

// A half period of n polls and its tick, when the polls outlast the last tick's closing silence.
constexpr int64_t Polls(int64_t n) { return n * kPoll + kTick; }
constexpr int64_t kDefaultHalf = Polls(2001);
// A half period that ends at its first poll: the tick waits for the last one's silence.
constexpr int64_t kShortHalf = 3 * kUnit + kTick;
// The same with the 300 Hz beep (one tick) sounding before the tick.
constexpr int64_t kShortBeepHalf = 3 * kUnit + 22 * kUnit + kTick;

double Ms(int64_t ns) { return std::round(ns / 100000.0) / 10.0; }

struct ScriptedKey {
  PcKey key;
  int64_t afterEnterNs;
};
ScriptedKey Char(char c, int64_t at) { return {PcKey::Char(static_cast<uint8_t>(c)), at}; }
ScriptedKey Ext(uint8_t scan, int64_t at) { return {PcKey::Extended(scan), at}; }
std::vector<ScriptedKey> Repeat(const ScriptedKey& key, int times) {
  return std::vector<ScriptedKey>(times, key);
}

std::vector<int64_t> Halves(std::initializer_list<std::pair<int, int64_t>> runs) {
  std::vector<int64_t> halves;
  for (auto [count, length] : runs) halves.insert(halves.end(), count, length);
  return halves;
}

struct WorkoutWave : ::testing::Test {
  test::TestPlatform platform;
  PortTable table;

  WorkoutWave() {
    table.set(1, kCom1Register);
    test::OpenWorkoutPullDown(platform);
  }

  void Script(const std::vector<ScriptedKey>& keys) {
    for (const ScriptedKey& k : keys) platform.keys.Add(k.key, kEnterNs + k.afterEnterNs);
  }
  test::Leaving EnterThen(const std::vector<ScriptedKey>& keys) {
    platform.keys.AddChar(key::Enter, kEnterNs);
    Script(keys);
    return test::RunWorkout(platform, table, 1);
  }
};

// From the Enter on, with no key: 1, tick, 3, tick, 1, ... each half 2001 polls of 100 us and
// a tick of 22 units, so 256.7 ms; Esc 100 ms into the fifth half ends it there.
TEST_F(WorkoutWave, ExactWritesAndTicksFromTheEnterOn) {
  const int64_t h = kDefaultHalf;
  const auto leaving = EnterThen({Char(key::Esc, 4 * h + 100 * kNanosPerMilli)});
  EXPECT_EQ(leaving.ending, Ending::Restart);
  EXPECT_EQ(Ms(h), 256.7);
  const int64_t t = kEnterNs;
  EXPECT_EQ(platform.ports.writes(), (std::vector<PortWrite>{{t, kCom1Register, 1},
                                                             {t + h, kCom1Register, 3},
                                                             {t + 2 * h, kCom1Register, 1},
                                                             {t + 3 * h, kCom1Register, 3},
                                                             {t + 4 * h, kCom1Register, 1}}));
  const int64_t polls = 2001 * kPoll;
  EXPECT_EQ(Ms(polls), 200.1);
  EXPECT_EQ(platform.speaker.tones(),
            (std::vector<ToneSegment>{{494, t + polls, t + h},
                                      {988, t + h + polls, t + 2 * h},
                                      {494, t + 2 * h + polls, t + 3 * h},
                                      {988, t + 3 * h + polls, t + 4 * h}}));
  EXPECT_EQ(platform.clock.NowNs(), t + 4 * h + 100 * kNanosPerMilli);
}

TEST_F(WorkoutWave, EachPortWritesItsOwnRegister) {
  for (int port = 1; port <= 4; ++port) {
    test::TestPlatform fresh;
    PortTable ports;
    ports.set(port, static_cast<uint16_t>(0x100 * port + 4));
    fresh.keys.AddChar(key::Enter);
    fresh.keys.AddChar(key::Esc, kDefaultHalf + kPoll);
    EXPECT_EQ(test::RunWorkout(fresh, ports, port).ending, Ending::Restart);
    ASSERT_EQ(fresh.ports.writes().size(), 2u) << port;
    for (const PortWrite& write : fresh.ports.writes()) EXPECT_EQ(write.port, 0x100 * port + 4);
  }
}

struct EdgeCase {
  const char* name;
  std::vector<ScriptedKey> keys;    // after the Enter, before the Esc
  std::vector<int64_t> halves;      // every complete half period, write to write
  std::vector<int> beepHalves;      // the halves (from 0) in which the 300 Hz beep sounds
  int64_t escIntoLastHalfNs = 0;    // when the Esc comes after the last write
};

// Each case ends with an Esc: it restarts at once, with no tick and no further write, so the
// register keeps 1 after an Esc in a low half and 3 after one in a high half.
TEST_F(WorkoutWave, EdgeCases) {
  const int64_t d = kDefaultHalf;
  const EdgeCase cases[] = {
      {"no key: every half period is 2001 polls and a tick", {}, {d, d, d, d}, {}},
      {"PgDn ends its half period at once; the next has 50 polls more",
       {Ext(key::PgDn, 50 * kNanosPerMilli)}, {Polls(500), Polls(2051), Polls(2051)}, {}},
      {"PgUp ends its half period at once; the next has 50 polls fewer",
       {Ext(key::PgUp, 50 * kNanosPerMilli)}, {Polls(500), Polls(1951), Polls(1951)}, {}},
      {"a speed key in the high half ends that one",
       {Ext(key::PgUp, d + 20 * kNanosPerMilli)}, {d, Polls(200), Polls(1951)}, {}},
      {"a key pressed during a tick is seen at the first poll after it",
       {Ext(key::PgDn, 220 * kNanosPerMilli)}, {d, kShortHalf, Polls(2051)}, {}},
      {"PgDn has no ceiling: 100 presses make 7001 polls",
       Repeat(Ext(key::PgDn, 0), 100), Halves({{1, Polls(1)}, {99, kShortHalf}, {2, Polls(7001)}}),
       {}},
      {"PgUp to 50 is silent, to 0 beeps, and every further PgUp at 0 beeps again",
       Repeat(Ext(key::PgUp, 0), 42),
       Halves({{1, Polls(1)}, {38, kShortHalf}, {3, kShortBeepHalf}, {3, kShortHalf}}),
       {39, 40, 41}},
      {"PgDn after the floor counts up from 0",
       [] {
         auto keys = Repeat(Ext(key::PgUp, 0), 41);
         keys.push_back(Ext(key::PgDn, 0));
         keys.push_back(Ext(key::PgDn, 0));
         return keys;
       }(),
       Halves({{1, Polls(1)}, {38, kShortHalf}, {2, kShortBeepHalf}, {2, kShortHalf},
               {2, Polls(101)}}),
       {39, 40}},
      {"other keys change nothing and are consumed",
       {Char('a', 10 * kNanosPerMilli), Char(key::Enter, 20 * kNanosPerMilli),
        Char(' ', 30 * kNanosPerMilli), Char(key::Backspace, 40 * kNanosPerMilli),
        Char('I', 50 * kNanosPerMilli), Char('Q', 60 * kNanosPerMilli),  // PgUp's, PgDn's scan codes
        Char('1', 70 * kNanosPerMilli), Char('x', d + 10 * kNanosPerMilli)},
       {d, d, d}, {}},
      {"other extended keys change nothing either",
       {Ext(key::F1, 10 * kNanosPerMilli), Ext(key::Up, 20 * kNanosPerMilli),
        Ext(key::Down, 30 * kNanosPerMilli), Ext(key::AltW, 40 * kNanosPerMilli),
        Ext(key::Home, d + 10 * kNanosPerMilli), Ext(key::Ins, d + 20 * kNanosPerMilli)},
       {d, d, d}, {}},
      {"a key between slot ends is acted on at the end of its slot",
       {Ext(key::PgDn, 50 * kNanosPerMilli + 1)}, {Polls(501), Polls(2051), Polls(2051)}, {}},
      {"two keys that come together are acted on a slot apart",
       {Char('a', 50 * kNanosPerMilli), Ext(key::PgDn, 50 * kNanosPerMilli)},
       {Polls(501), Polls(2051), Polls(2051)}, {}},
      {"a key after one taken at the last slot is left for the next half period",
       {Char('a', 2001 * kPoll), Ext(key::PgDn, 2001 * kPoll)}, {d, kShortHalf, Polls(2051)}, {}},
      {"Esc in the low half leaves 1", {}, {}, {}, 100 * kNanosPerMilli},
      {"Esc in the high half leaves 3", {}, {d}, {}, 150 * kNanosPerMilli},
      {"Esc at the first poll", {}, {}, {}},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestPlatform fresh;
    fresh.keys.AddChar(key::Enter, kEnterNs);
    for (const ScriptedKey& k : c.keys) fresh.keys.Add(k.key, kEnterNs + k.afterEnterNs);
    int64_t lastWriteNs = kEnterNs;
    for (int64_t half : c.halves) lastWriteNs += half;
    fresh.keys.AddChar(key::Esc, lastWriteNs + c.escIntoLastHalfNs);
    PortTable ports;
    ports.set(1, kCom1Register);
    EXPECT_EQ(test::RunWorkout(fresh, ports, 1).ending, Ending::Restart);

    const std::vector<PortWrite>& writes = fresh.ports.writes();
    ASSERT_EQ(writes.size(), c.halves.size() + 1);
    for (size_t i = 0; i < writes.size(); ++i) {
      EXPECT_EQ(writes[i].value, i % 2 == 0 ? 1 : 3) << "write " << i;
      if (i > 0) {
        EXPECT_EQ(writes[i].timeNs - writes[i - 1].timeNs, c.halves[i - 1]) << "half " << i - 1;
      }
    }
    EXPECT_EQ(writes.back().value, c.halves.size() % 2 == 0 ? 1 : 3);

    // One tick a complete half period, ending as the next write is made; the beeps as given.
    std::vector<ToneSegment> ticks, beeps;
    for (const ToneSegment& tone : fresh.speaker.tones())
      (tone.frequencyHz == 300 ? beeps : ticks).push_back(tone);
    ASSERT_EQ(ticks.size(), c.halves.size());
    for (size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_EQ(ticks[i].frequencyHz, i % 2 == 0 ? 494 : 988) << "tick " << i;
      EXPECT_EQ(ticks[i].stopNs, writes[i + 1].timeNs) << "tick " << i;
      EXPECT_EQ(ticks[i].stopNs - ticks[i].startNs, kTick) << "tick " << i;
    }
    ASSERT_EQ(beeps.size(), c.beepHalves.size());
    for (size_t i = 0; i < beeps.size(); ++i) {
      const int half = c.beepHalves[i];
      EXPECT_GE(beeps[i].startNs, writes[half].timeNs) << "beep " << i;
      EXPECT_EQ(beeps[i].stopNs, ticks[half].startNs) << "beep " << i;
      EXPECT_EQ(beeps[i].stopNs - beeps[i].startNs, 22 * kUnit) << "beep " << i;
    }

    // The Esc is seen at the first poll at or after it, and nothing follows.
    const int64_t escPolls = std::max<int64_t>(1, (c.escIntoLastHalfNs + kPoll - 1) / kPoll);
    EXPECT_EQ(fresh.clock.NowNs(), writes.back().timeNs + escPolls * kPoll);
    EXPECT_EQ(fresh.keys.remaining(), 0u);
  }
}

// A new start, after the restart and a new Enter, is at WorkoutDelay 2000 and in the low half.
TEST_F(WorkoutWave, ANewStartBeginsAt2000WithTheLowHalf) {
  const auto first = EnterThen({Ext(key::PgUp, 0), Ext(key::PgUp, 0), Ext(key::PgUp, 0),
                                Char(key::Esc, 3 * kShortHalf + 10 * kNanosPerMilli)});
  ASSERT_EQ(first.ending, Ending::Restart);
  ASSERT_EQ(platform.ports.writes().size(), 4u);
  EXPECT_EQ(platform.ports.writes().back().value, 3);

  const size_t before = platform.ports.writes().size();
  const int64_t enter = platform.clock.NowNs() + kNanosPerSecond;
  platform.keys.AddChar(key::Enter, enter);
  platform.keys.AddChar(key::Esc, enter + 2 * kDefaultHalf + kPoll);
  ASSERT_EQ(test::RunWorkout(platform, table, 1).ending, Ending::Restart);
  const std::vector<PortWrite>& writes = platform.ports.writes();
  ASSERT_EQ(writes.size(), before + 3);
  EXPECT_EQ(writes[before], (PortWrite{enter, kCom1Register, 1}));
  EXPECT_EQ(writes[before + 1], (PortWrite{enter + kDefaultHalf, kCom1Register, 3}));
  EXPECT_EQ(writes[before + 2], (PortWrite{enter + 2 * kDefaultHalf, kCom1Register, 1}));
}

// A line that fails (an adapter pulled out) raises its code to the error handler; the Workout
// checks nothing itself.
TEST_F(WorkoutWave, AFailingWriteRaisesItsCode) {
  platform.ports.FailWith(error::kDeviceFault);
  platform.keys.AddChar(key::Enter, kEnterNs);
  try {
    Workout(platform.context, table, 1);
  } catch (const ErrorCode& failure) {
    EXPECT_EQ(failure.code(), error::kDeviceFault);
    EXPECT_TRUE(platform.speaker.tones().empty());
    return;
  }
  ADD_FAILURE() << "no error";
}

// Between keys the wave sleeps in one wait for a key, up to the half period's last slots, which
// are waited out one at a time; a poll every 100 us woke the thread 10 000 times a second.
TEST(WorkoutPacing, OneKeyWaitAHalfPeriodAndOneAKey) {
  struct CountingKeys : KeyInput {
    KeyInput& inner;
    int reads = 0;
    explicit CountingKeys(KeyInput& keys) : inner(keys) {}
    std::optional<PcKey> Read(bool wait) override {
      ++reads;
      return inner.Read(wait);
    }
    std::optional<PcKey> ReadUntil(int64_t deadlineNs) override {
      ++reads;
      return inner.ReadUntil(deadlineNs);
    }
  };
  test::TestPlatform platform;
  CountingKeys counting(platform.keys);
  test::TestContext context{platform, {.keys = &counting}};
  platform.keys.AddChar('x', 10 * kNanosPerMilli);
  platform.keys.AddChar(key::Esc, 3 * kDefaultHalf + 10 * kNanosPerMilli);
  try {
    RunSquareWave(context, kCom1Register);
  } catch (const RestartRequest&) {
  }
  EXPECT_EQ(platform.ports.writes().size(), 4u);
  EXPECT_EQ(platform.clock.NowNs(), 3 * kDefaultHalf + 10 * kNanosPerMilli);
  // Half 0: the 'x', then one wait to the last slots and one a last slot; halves 1 and 2 the
  // same without the 'x'; half 3: the Esc.
  constexpr int kHalf = 1 + kWorkoutTailSlots;
  EXPECT_EQ(counting.reads, (1 + kHalf) + 2 * kHalf + 1);
}

// The polls sleep to absolute deadlines: a poll that returns late does not lengthen the half.
// The wave on COM1 with the platform's services but these ports and this clock, until the
// scripted Esc restarts.
void RunWaveUntilEsc(test::TestPlatform& platform, IoPorts& ports, Clock& clock) {
  test::TestContext context{platform, {.ports = &ports, .clock = &clock}};
  try {
    RunSquareWave(context, kCom1Register);
  } catch (const RestartRequest&) {
  }
}

TEST(WorkoutPacing, LatePollsDoNotAddUp) {
  struct LateClock : Clock {
    FakeClock& inner;
    explicit LateClock(FakeClock& clock) : inner(clock) {}
    int64_t NowNs() override { return inner.NowNs(); }
    // Every sleep wakes 37 us late, as a loaded machine might.
    void SleepUntil(int64_t deadlineNs) override { inner.SleepUntil(deadlineNs + 37'000); }
  };
  test::TestPlatform platform;
  LateClock late(platform.clock);
  platform.keys.AddChar(key::Esc, 2 * kDefaultHalf);
  RunWaveUntilEsc(platform, platform.ports, late);
  const auto& writes = platform.ports.writes();
  ASSERT_GE(writes.size(), 2u);
  // 2001 polls each 37 us late would add 74 ms; with absolute deadlines only the last is late.
  EXPECT_EQ(writes[1].timeNs - writes[0].timeNs, kDefaultHalf + 37'000);
}

// A device line's first write opens it, which on a USB adapter takes milliseconds (18 ms on
// ftdi_sio in the emulated PC): the first half period runs from the line's change, as every
// other one does, rather than from before the open.
TEST(WorkoutPacing, TheDevicesOpenDoesNotShortenTheFirstHalfPeriod) {
  struct OpeningPorts : IoPorts {
    IoPorts& inner;
    Clock& clock;
    bool opened = false;
    OpeningPorts(IoPorts& ports, Clock& time) : inner(ports), clock(time) {}
    void WriteByte(uint16_t port, uint8_t value) override {
      if (!opened) clock.SleepFor(18 * kNanosPerMilli);
      opened = true;
      inner.WriteByte(port, value);
    }
  };
  test::TestPlatform platform;
  OpeningPorts ports(platform.ports, platform.clock);
  platform.keys.AddChar(key::Esc, 3 * kDefaultHalf);
  RunWaveUntilEsc(platform, ports, platform.clock);
  const auto& writes = platform.ports.writes();
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ(writes[1].timeNs - writes[0].timeNs, kDefaultHalf);
  EXPECT_EQ(writes[2].timeNs - writes[1].timeNs, kDefaultHalf);
}

}  // namespace
}  // namespace pyx
