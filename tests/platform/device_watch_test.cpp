// A device line's watch on its inputs and its internal loop, against fake system calls: what
// the driver's answers come to, the refusals that leave the line untouched, the wake-up of a
// wait from another thread, and the LOOP bit in every word set while the loop is on.

#include "platform/serial/device_watch.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "fakes/fake_clock.h"
#include "fakes/fake_tty_calls.h"
#include "platform/posix/wake_signal.h"
#include "platform/serial/device_line.h"
#include "platform/serial/report_interval.h"
#include "platform/services/error_code.h"

namespace pyx {
namespace {

using Kind = FakeTtyCalls::Kind;
constexpr char kAdapter[] = "/dev/pyx-fake-adapter";
constexpr int kLoop = 0x8000;  // TIOCM_LOOP, which glibc's headers leave out
constexpr int kOut2 = 0x4000;
constexpr int kWordAtOpen = TIOCM_DTR | TIOCM_RTS | kOut2;

struct DeviceFixture {
  DeviceFixture() {
    tty.AddDevice(kAdapter, 0, kWordAtOpen);
    int fd = -1;
    tty.Open(kAdapter, fd);
    line = std::make_unique<DeviceLine>(tty, kAdapter, ModemDevice{fd, kWordAtOpen, {}, false},
                                        &clock);
  }
  FakeTtyCalls::Device& device() { return tty.device(kAdapter); }
  FakeClock clock;
  FakeTtyCalls tty;
  std::unique_ptr<DeviceLine> line;
};

// A pseudo-terminal's EINVAL, and the ENOTTY of a driver without the calls: one refusal that
// says which call, and no word set on the line.
TEST(DeviceWatch, ADriverWithoutCountsIsRefusedAndTheLineIsUntouched) {
  for (int refusal : {EINVAL, ENOTTY, 515}) {
    SCOPED_TRACE(refusal);
    DeviceFixture fixture;
    fixture.device().noWatch = refusal;
    try {
      fixture.line->WatchInputs();
      ADD_FAILURE() << "watched";
    } catch (const InputsUnwatchable& failure) {
      EXPECT_NE(std::string(failure.what()).find("TIOCGICOUNT"), std::string::npos);
      EXPECT_NE(std::string(failure.what()).find(kAdapter), std::string::npos);
    }
    EXPECT_EQ(fixture.tty.CountOf(Kind::SetModemWord), 0u);
  }
}

TEST(DeviceWatch, AFirstWaitRefusedIsUnwatchableALaterOneAFailureOfTheDevice) {
  DeviceFixture fixture;
  std::unique_ptr<InputWatch> watch = fixture.line->WatchInputs();
  fixture.tty.FailWith(Kind::WaitForInputChange, ENOTTY);
  EXPECT_THROW(watch->WaitForChange(), InputsUnwatchable);

  DeviceFixture answered;
  watch = answered.line->WatchInputs();
  answered.tty.ChangeInputs(kAdapter, {TIOCM_CTS, {1, 0, 0, 0}});
  ASSERT_TRUE(watch->WaitForChange().has_value());
  answered.tty.FailWith(Kind::WaitForInputChange, EIO);
  EXPECT_THROW(watch->WaitForChange(), ErrorCode);
  answered.tty.FailWith(Kind::WaitForInputChange, ENOTTY);
  EXPECT_THROW(watch->WaitForChange(), ErrorCode);
  EXPECT_EQ(answered.tty.CountOf(Kind::SetModemWord), 0u);
}

TEST(DeviceWatch, AChangeCarriesTheLevelsTheCountsAndTheReportInterval) {
  DeviceFixture fixture;
  fixture.device().files["latency_timer"] = "16\n";  // an FTDI adapter's default
  std::unique_ptr<InputWatch> watch = fixture.line->WatchInputs();
  EXPECT_EQ(watch->reportIntervalNs(), 16 * kNanosPerMilli);
  EXPECT_EQ(watch->Levels(), InputLevels{});
  fixture.clock.Advance(5 * kNanosPerMilli);
  struct Step {
    const char* name;
    FakeTtyCalls::InputStep step;
    std::array<bool, 4> levels;
    std::array<uint32_t, 4> transitions;
  };
  const Step steps[] = {
      {"CTS rises", {TIOCM_CTS, {1, 0, 0, 0}}, {true, false, false, false}, {1, 0, 0, 0}},
      {"CTS bounces down and up and down", {0, {3, 0, 0, 0}}, {false, false, false, false}, {3, 0, 0, 0}},
      {"a DSR glitch", {0, {0, 2, 0, 0}}, {false, false, false, false}, {0, 2, 0, 0}},
      {"DCD and RI", {TIOCM_CD | TIOCM_RNG, {0, 0, 1, 1}}, {false, false, true, true}, {0, 0, 1, 1}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    fixture.tty.ChangeInputs(kAdapter, step.step);
    const std::optional<InputChange> change = watch->WaitForChange();
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->timeNs, 5 * kNanosPerMilli);
    EXPECT_EQ(change->uncertaintyNs, 16 * kNanosPerMilli);  // the stamp itself takes no time here
    EXPECT_EQ(change->levels.high, step.levels);
    EXPECT_EQ(change->transitions, step.transitions);
  }
}

// What came before the watch's levels were read (the loop switched on) is no change of the run.
TEST(DeviceWatch, ChangesAreCountedFromTheLevelsReadBeforeTheFirstWait) {
  DeviceFixture fixture;
  std::unique_ptr<InputWatch> watch = fixture.line->WatchInputs();
  fixture.device().counts = {1, 1, 0, 0};
  fixture.device().modemWord |= TIOCM_CTS | TIOCM_DSR;
  const InputLevels before = watch->Levels();
  EXPECT_TRUE(before[ModemInput::Cts] && before[ModemInput::Dsr]);
  fixture.tty.ChangeInputs(kAdapter, {TIOCM_DSR, {1, 0, 0, 0}});
  const std::optional<InputChange> change = watch->WaitForChange();
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->transitions, (std::array<uint32_t, 4>{1, 0, 0, 0}));
}

TEST(ReportInterval, WhatSysfsSaysOfEachKindOfDevice) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    int64_t intervalNs;
  };
  const Case cases[] = {
      {"a UART", {}, 0},
      {"ftdi_sio at 16 ms", {{"latency_timer", "16\n"}}, 16 * kNanosPerMilli},
      {"ftdi_sio at 1 ms", {{"latency_timer", "1\n"}}, 1 * kNanosPerMilli},
      {"cdc-acm's notification endpoint",
       {{"ep_02/type", "Bulk\n"}, {"ep_02/direction", "out\n"}, {"ep_02/interval", "0ms\n"},
        {"ep_82/type", "Interrupt\n"}, {"ep_82/direction", "in\n"}, {"ep_82/interval", "32ms\n"}},
       32 * kNanosPerMilli},
      {"a usb-serial port's interface",
       {{"../ep_81/type", "Interrupt\n"}, {"../ep_81/direction", "in\n"},
        {"../ep_81/interval", "125us\n"}},
       125 * kNanosPerMicro},
      {"a latency timer that is no number", {{"latency_timer", "soon\n"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture fixture;
    fixture.device().files = c.files;
    EXPECT_EQ(ReportIntervalNs(fixture.tty, fixture.line->fd()), c.intervalNs);
  }
  EXPECT_EQ(EndpointIntervalNs("1ms"), kNanosPerMilli);
  EXPECT_EQ(EndpointIntervalNs("16"), std::nullopt);
  EXPECT_EQ(EndpointIntervalNs("ms"), std::nullopt);
  EXPECT_EQ(LatencyTimerNs("16 ms"), std::nullopt);
}

// The wait blocks in a real system call (the fake's read of a pipe): Interrupt from another
// thread wakes it with SIGURG, and the wait that follows returns at once.
TEST(DeviceWatch, InterruptWakesAWaitInProgress) {
  DeviceFixture fixture;
  std::unique_ptr<InputWatch> watch = fixture.line->WatchInputs();
  std::atomic<bool> blocking{false};
  fixture.tty.beforeWaitBlocks = [&] { blocking = true; };
  std::optional<InputChange> change = InputChange{};
  std::thread waiting([&] { change = watch->WaitForChange(); });
  while (!blocking) std::this_thread::yield();
  watch->Interrupt();
  waiting.join();
  EXPECT_FALSE(change.has_value());
  EXPECT_FALSE(watch->WaitForChange().has_value());
}

// The signal comes after the wait looked at the flag and before it blocks: its handler has
// run by then, and the wait would block for good on that one alone. It is sent again until
// the wait is seen to have ended.
TEST(DeviceWatch, ASignalJustBeforeTheWaitBlocksIsSentAgain) {
  DeviceFixture fixture;
  std::unique_ptr<InputWatch> watch = fixture.line->WatchInputs();
  std::thread interrupting;
  fixture.tty.beforeWaitBlocks = [&] {
    const uint64_t taken = WakeSignalsTaken();
    interrupting = std::thread([&] { watch->Interrupt(); });
    while (WakeSignalsTaken() == taken) std::this_thread::yield();  // taken here, before the read
  };
  std::optional<InputChange> change = InputChange{};
  std::thread waiting([&] { change = watch->WaitForChange(); });
  waiting.join();
  interrupting.join();
  EXPECT_FALSE(change.has_value());
  EXPECT_GE(fixture.tty.interruptedWaits(), 1u);
}

TEST(DeviceLoopback, TheLoopBitIsInEveryWordSetWhileOnAndClearedAfter) {
  DeviceFixture fixture;
  ASSERT_TRUE(fixture.line->SetLoopback(true));
  fixture.line->Set(true, true);
  fixture.line->Set(true, false);
  ASSERT_TRUE(fixture.line->SetLoopback(false));
  fixture.line->Set(true, true);
  const std::vector<int> words = fixture.tty.wordsSet();
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[0], kWordAtOpen | kLoop);
  EXPECT_EQ(words[1], TIOCM_DTR | TIOCM_RTS | kOut2 | kLoop);
  EXPECT_EQ(words[2], TIOCM_DTR | kOut2 | kLoop);
  EXPECT_EQ(words[3], TIOCM_DTR | kOut2);
  EXPECT_EQ(words[4], TIOCM_DTR | TIOCM_RTS | kOut2);
  EXPECT_EQ(fixture.device().modemWord & kLoop, 0);
}

// A USB adapter's driver drops the bit: the word it had is put back, and no later word has it.
TEST(DeviceLoopback, ALineThatDoesNotKeepTheBitHasNoLoop) {
  DeviceFixture fixture;
  fixture.device().hasLoop = false;
  EXPECT_FALSE(fixture.line->SetLoopback(true));
  fixture.line->Set(true, false);
  EXPECT_TRUE(fixture.line->SetLoopback(false));
  const std::vector<int> words = fixture.tty.wordsSet();
  ASSERT_EQ(words.size(), 3u);  // the try, the word put back, the Set; nothing to clear
  EXPECT_EQ(words[1], kWordAtOpen);
  EXPECT_EQ(words[2], TIOCM_DTR | kOut2);
}

}  // namespace
}  // namespace pyx
