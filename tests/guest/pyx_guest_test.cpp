// pyx and tocsa.com on the guest's console, keys sent from the host as a terminal sends them,
// driving the kernel's 8250 driver (COM2, the guest's ttyS1) and ftdi_sio (the USB adapter, in
// COM3); every edge is timed where the hardware makes it, at the modem control register.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "e2e/pyx_steps.h"
#include "guest/guest_machine.h"

namespace pyx::test {
namespace {

using std::chrono::milliseconds;

constexpr double kWorkoutHalfPeriodMicros = 256741;  // delay 2000: 2001 polls and the tick
// A half period with console output within this much before its end is left out of the
// generator's figures: the output burst holds the other virtual CPUs back (QEMU's console
// has no baud rate).
constexpr double kConsoleMarginMicros = 2000;

// Lets the guest run on, reading its console meanwhile.
void RunFor(PtySession& console, milliseconds duration) {
  auto end = std::chrono::steady_clock::now() + duration;
  (void)console.WaitUntil([&](const PtySession&) { return std::chrono::steady_clock::now() >= end; },
                          "time to pass", duration + milliseconds(5000));
}

::testing::AssertionResult MenuAfterBoot(PtySession& pyx) {
  return pyx.WaitForText(1, 73, "menu", kGuestDeadline);
}

// Enter at the Workout prompt of the port, a few seconds of wave, Esc back to the menu.
::testing::AssertionResult RunWorkout(PtySession& pyx, const char* port) {
  if (auto prompt = OpenWorkoutPrompt(pyx, port); !prompt) return prompt;
  pyx.SendKeys("\r");
  if (auto running = pyx.WaitForText(14, 39, "│ Check  the port...│"); !running) return running;
  RunFor(pyx, milliseconds(3000));
  pyx.SendKeys(kEscKey);
  return MainScreenUp(pyx);
}

// Describe 1000 / 500 on the port, the hand-over, two seconds of the generator, Esc.
::testing::AssertionResult RunGenerator(GuestMachine& guest, const char* port) {
  PtySession& pyx = guest.console();
  if (auto running = HandOverToGenerator(pyx, port); !running) return running;
  RunFor(pyx, milliseconds(2000));
  pyx.SendKeys(kEscKey);
  return guest.LogShows("guest: pyx ended 0");
}

// The Workout's wave on the line from pyx's first write (the device's open writes the register
// too, as the kernel brings the UART up): DTR on, RTS alternating, the half periods 256.7 ms
// (the median within 1 %: a busy host may stretch one of them).
void ExpectWorkoutWave(std::vector<RegisterWrite> writes) {
  auto first = std::find_if(writes.begin(), writes.end(),
                            [](const RegisterWrite& write) { return write.dtr() && !write.rts(); });
  writes.erase(writes.begin(), first);
  ASSERT_GE(writes.size(), 8u) << "too few modem control writes for three seconds of wave";
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_TRUE(writes[i].dtr()) << i;
    EXPECT_EQ(writes[i].rts(), i % 2 == 1) << "every write an edge, low half first: " << i;
  }
  auto halves = HalfPeriods(writes, {}, 0);
  std::vector<double> lengths;
  std::printf("Workout half periods:");
  for (const HalfPeriod& half : halves) {
    std::printf(" %.1f", half.micros / 1000);
    lengths.push_back(half.micros);
  }
  std::printf(" ms\n");
  std::sort(lengths.begin(), lengths.end());
  EXPECT_NEAR(lengths[lengths.size() / 2], kWorkoutHalfPeriodMicros, kWorkoutHalfPeriodMicros / 100);
}

// The generator's pulse train at the register: half periods of 1000 µs high and 500 µs low,
// RTS off at the end (-12 V), DTR on throughout. How close the edges come is the
// register benchmark's to measure (bench/register_bench), not a test's: these are the figures
// of one run, printed for the log.
void ExpectPulseTrain(const std::vector<RegisterWrite>& writes, std::vector<double> console,
                      const char* line) {
  SCOPED_TRACE(line);
  ASSERT_GE(writes.size(), 100u) << "too few modem control writes for two seconds of train";
  for (const RegisterWrite& write : writes) ASSERT_TRUE(write.dtr()) << write.value;
  EXPECT_FALSE(writes.back().rts()) << "Esc leaves RTS off (-12 V)";
  auto halves = HalfPeriods(writes, console, kConsoleMarginMicros);
  // Which level comes first is not checked here: a wake-up in the emulated PC can be late by
  // more than a half period, and the engine then gives the first edge up and goes to the level
  // the schedule has by then, as it should (the engine's tests and the end-to-end tests on a
  // simulated line check the first level). The t1 level is the high one: see the medians.
  ErrorFigures figures = HalfPeriodErrors(halves, 1000, 500);
  std::printf("%s: %zu half periods measured, %zu left out near console output; error p50 %.1f "
              "p99 %.1f max %.1f us; median high %.1f low %.1f us\n",
              line, figures.measured, figures.leftOut, figures.p50, figures.p99, figures.max,
              figures.medianHigh, figures.medianLow);
  EXPECT_NEAR(figures.medianHigh, 1000, 100);
  EXPECT_NEAR(figures.medianLow, 500, 100);
}

// A Workout on the port, then Describe on it handed over to tocsa.com until Esc ends the
// guest's run; then what the line's register got in each, from QEMU's trace. COM2 is the
// UART at 2F8h, COM3 the USB adapter.
void WorkoutAndGeneratorAtTheRegister(GuestMachine& guest, const char* port,
                                      RegisterWrite::Device device, const char* line) {
  const double workoutStart = HostMicrosNow();
  ASSERT_TRUE(RunWorkout(guest.console(), port));
  const double generatorStart = HostMicrosNow();
  ASSERT_TRUE(RunGenerator(guest, port));
  ASSERT_TRUE(guest.PoweredOff());

  ASSERT_EQ(guest.TraceProblem(), "");
  auto writes = ModemControlWrites(guest.RegisterWrites(), device, 0x2F8);
  ASSERT_FALSE(writes.empty()) << "no modem control write on the " << line << " in the trace";
  ExpectWorkoutWave(WritesBetween(writes, workoutStart, generatorStart));
  ExpectPulseTrain(WritesBetween(writes, generatorStart, 1e18), guest.ConsoleOutputTimes(), line);
}

// The port report once its last row is done (the scan mark moves on and is gone).
::testing::AssertionResult PortReportDone(PtySession& pyx) {
  if (auto shown = ShowPortReport(pyx); !shown) return shown;
  return pyx.WaitUntil([](const PtySession& s) { return s.Cell(13, 13).text == " "; },
                       "the report finished");
}

TEST(PyxOnRealDrivers, PortReportWorkoutAndGeneratorOnThe8250) {
  ASSERT_EQ(GuestMachine::ImageProblem(), "");
  GuestMachine guest("pyx");
  PtySession& pyx = guest.Boot();
  ASSERT_TRUE(MenuAfterBoot(pyx));

  // Discovery on a real kernel: ttyS0 is the console, so COM1 stays empty; ttyS1 is COM2 at
  // its own address; the USB adapter takes the next free slot at that slot's address.
  ASSERT_TRUE(PortReportDone(pyx));
  EXPECT_EQ(pyx.RowText(10, 13, 54), "  1           Unavailable...!             ");
  EXPECT_EQ(pyx.RowText(11, 13, 54), "√ 2        0000     2F8h        760       ");
  EXPECT_EQ(pyx.RowText(12, 13, 54), "√ 3        0000     3E8h        1000      ");
  EXPECT_EQ(pyx.RowText(13, 13, 54), "  4           Unavailable...!             ");
  pyx.SendKeys(" ");

  WorkoutAndGeneratorAtTheRegister(guest, "2", RegisterWrite::Device::Uart, "8250");
}

// The same road on the USB adapter (ftdi_sio, COM3), and the adapter unplugged in the middle of
// a Workout: "Device Unable !" and a fresh main screen, whose start-up finds COM3 gone. Plugged
// back in, the adapter is found at the next start-up (the port report ends in one), and the
// next Workout works.
TEST(PyxOnRealDrivers, WorkoutUnplugAndGeneratorOnTheUsbAdapter) {
  ASSERT_EQ(GuestMachine::ImageProblem(), "");
  GuestMachine guest("pyx");
  PtySession& pyx = guest.Boot();
  ASSERT_TRUE(MenuAfterBoot(pyx));

  ASSERT_TRUE(OpenWorkoutPrompt(pyx, "3"));
  pyx.SendKeys("\r");
  ASSERT_TRUE(pyx.WaitForText(14, 39, "│ Check  the port...│"));
  RunFor(pyx, milliseconds(1000));
  ASSERT_TRUE(guest.UnplugAdapter());
  ASSERT_TRUE(pyx.WaitForText(25, 1, "Device Unable !", kGuestDeadline));
  pyx.SendKeys(" ");
  ASSERT_TRUE(MainScreenUp(pyx));
  ASSERT_TRUE(guest.PlugAdapter());
  RunFor(pyx, milliseconds(2000));  // the guest finds the adapter again
  ASSERT_TRUE(PortReportDone(pyx));
  EXPECT_EQ(pyx.RowText(12, 13, 54), "√ 3        0000     3E8h        1000      ");
  pyx.SendKeys(" ");

  WorkoutAndGeneratorAtTheRegister(guest, "3", RegisterWrite::Device::UsbAdapter, "ftdi_sio");
}

}  // namespace
}  // namespace pyx::test
