// pyx and tocsa.com on the guest's console, keys sent from the host as a terminal sends them,
// driving the kernel's 8250 driver (COM2, the guest's ttyS1), ftdi_sio (the USB adapter, in
// COM3) and cdc-acm (the guest's own CDC-ACM device) as a user in the group dialout runs them;
// every edge is timed where the hardware makes it, at the modem control register or at the
// device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "e2e/pyx_steps.h"
#include "guest/acm_device_log.h"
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

// The scenario's "probe: tocsa.com ..." lines: its status, and its summary's name=value pairs
// (more may come after the ones read here).
struct ScriptedRun {
  std::string ended;
  std::map<std::string, std::string> summary;
  std::vector<std::string> other;
};

ScriptedRun ScriptedRunOf(const std::vector<std::string>& scenarioLines) {
  constexpr std::string_view kMark = "probe: tocsa.com ";
  ScriptedRun run;
  for (const std::string& line : scenarioLines) {
    if (line.rfind(kMark, 0) != 0) continue;
    const std::string text = line.substr(kMark.size());
    if (text.rfind("ended ", 0) == 0) {
      run.ended = text.substr(6);
      continue;
    }
    std::istringstream words(text);
    std::map<std::string, std::string> pairs;
    bool allPairs = true;
    for (std::string word; words >> word;) {
      const size_t equals = word.find('=');
      if (equals == std::string::npos || equals == 0) allPairs = false;
      else pairs[word.substr(0, equals)] = word.substr(equals + 1);
    }
    if (allPairs && !pairs.empty()) run.summary = pairs;
    else run.other.push_back(text);
  }
  return run;
}

// The rises of RTS in one line's writes, from RTS off (where the generator before left it).
size_t RtsRises(const std::vector<RegisterWrite>& writes) {
  size_t rises = 0;
  bool rts = false;
  for (const RegisterWrite& write : writes) {
    // An adapter's request may leave RTS alone: bit 9 of its value says it sets RTS.
    if (write.device == RegisterWrite::Device::UsbAdapter && (write.value & 0x200) == 0) continue;
    rises += write.rts() && !rts;
    rts = write.rts();
  }
  return rises;
}

// The rises at the line, the open's among them (the kernel raises RTS as it opens the port),
// against the pulses of the summary: as many, since tocsa.com's first edge is a rise the line
// has already; or one more when the engine gave that first edge up (a wake-up later than a
// half period: it then goes to the level the schedule has by then, low, and the open's rise
// stands alone), which only a run that missed edges can have.
void ExpectRisesForPulses(const std::vector<RegisterWrite>& writes, const ScriptedRun& run) {
  const size_t rises = RtsRises(writes);
  const size_t pulses = std::stoul(run.summary.at("pulses"));
  if (rises == pulses + 1) {
    EXPECT_NE(run.summary.at("missed"), "0") << "one rise more than pulses, none missed";
  } else {
    EXPECT_EQ(rises, pulses);
  }
}

// The writes split at the longest pause: the generator's train before it, the script's after.
std::pair<std::vector<RegisterWrite>, std::vector<RegisterWrite>> SplitAtLongestPause(
    const std::vector<RegisterWrite>& writes) {
  size_t at = 0;
  double longest = -1;
  for (size_t i = 1; i < writes.size(); ++i)
    if (writes[i].micros - writes[i - 1].micros > longest) {
      longest = writes[i].micros - writes[i - 1].micros;
      at = i;
    }
  return {{writes.begin(), writes.begin() + static_cast<long>(at)},
          {writes.begin() + static_cast<long>(at), writes.end()}};
}

// tocsa.com --t1 1000 --t2 500 --port N --count 500 from the scenario, after the generator:
// status 0, the 500 pulses in its summary, and at the register the same train as the
// generator's, with as many rises of RTS as the summary has pulses.
void ExpectScriptedTrain(const GuestMachine& guest, const std::vector<RegisterWrite>& writes,
                         const char* line) {
  SCOPED_TRACE(std::string(line) + ", from a script");
  const ScriptedRun run = ScriptedRunOf(guest.ScenarioLines());
  ASSERT_EQ(run.ended, "0") << guest.ConsoleLog();
  EXPECT_EQ(run.other, std::vector<std::string>{}) << "tocsa.com said more than its summary";
  ASSERT_EQ(run.summary.count("pulses"), 1u) << guest.ConsoleLog();
  EXPECT_EQ(run.summary.at("pulses"), "500");
  std::printf("%s, tocsa.com from a script: summary", line);
  for (const auto& [name, value] : run.summary) std::printf(" %s=%s", name.c_str(), value.c_str());
  std::printf("\n");
  ExpectPulseTrain(writes, guest.ConsoleOutputTimes(), line);
  ExpectRisesForPulses(writes, run);
}

// A Workout on the port, then Describe on it handed over to tocsa.com until Esc, then the
// scenario's tocsa.com on the same port from a script until the guest's run ends; what the
// line's register got in each, from QEMU's trace. COM2 is the UART at 2F8h, COM3 the USB
// adapter.
void WorkoutGeneratorAndScriptAtTheRegister(GuestMachine& guest, const char* port,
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
  // The scenario waits a second between the two trains.
  const auto [generator, script] = SplitAtLongestPause(WritesBetween(writes, generatorStart, 1e18));
  ASSERT_FALSE(generator.empty() || script.empty()) << "no pause between the two trains";
  EXPECT_GE(script.front().micros - generator.back().micros, 500000);
  ExpectPulseTrain(generator, guest.ConsoleOutputTimes(), line);
  ExpectScriptedTrain(guest, script, line);
}

// The port report once its last row is done (the scan mark moves on and is gone).
::testing::AssertionResult PortReportDone(PtySession& pyx) {
  if (auto shown = ShowPortReport(pyx); !shown) return shown;
  return pyx.WaitUntil([](const PtySession& s) { return s.Cell(13, 13).text == " "; },
                       "the report finished");
}

TEST(PyxOnRealDrivers, PortReportWorkoutGeneratorAndScriptOnThe8250) {
  ASSERT_EQ(GuestMachine::ImageProblem(), "");
  GuestMachine guest("pyx", GuestOptions().Argument("pyx.port=2"));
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

  WorkoutGeneratorAndScriptAtTheRegister(guest, "2", RegisterWrite::Device::Uart, "8250");
}

// The same road on the USB adapter (ftdi_sio, COM3), and the adapter unplugged in the middle of
// a Workout: "Device Unable !" and a fresh main screen, whose start-up finds COM3 gone. Plugged
// back in, the adapter is found at the next start-up (the port report ends in one), its new
// node gets its group again, and the next Workout works.
TEST(PyxOnRealDrivers, WorkoutUnplugGeneratorAndScriptOnTheUsbAdapter) {
  ASSERT_EQ(GuestMachine::ImageProblem(), "");
  GuestMachine guest("pyx", GuestOptions().Argument("pyx.port=3"));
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

  WorkoutGeneratorAndScriptAtTheRegister(guest, "3", RegisterWrite::Device::UsbAdapter,
                                         "ftdi_sio");
}

// The third family of drivers: the guest's own CDC-ACM device (acm_device) behind cdc-acm.
// Discovery gives it the first free slot after the UART's, before the FTDI adapter's. Bound as
// COM1 (PYX_COM1=/dev/ttyACM0), the port report shows COM1 at 3F8h and nothing else, a Workout
// makes its 256.7 ms wave at the device with DTR on, and tocsa.com from a script makes its
// 100 pulses of 4 / 4 ms there (its TIOCMSET waits for the device's answer, over a millisecond
// under emulation, so 1000 / 500 us is more than this line can follow).
TEST(PyxOnRealDrivers, PortReportWorkoutAndScriptOnTheCdcAcmDevice) {
  ASSERT_EQ(GuestMachine::ImageProblem(), "");
  GuestMachine guest("acm_pyx");
  PtySession& pyx = guest.Boot();
  ASSERT_TRUE(MenuAfterBoot(pyx));
  ASSERT_TRUE(PortReportDone(pyx));
  EXPECT_EQ(pyx.RowText(10, 13, 54), "√ 1        0000     3F8h        1016      ");
  EXPECT_EQ(pyx.RowText(11, 13, 54), "  2           Unavailable...!             ");
  EXPECT_EQ(pyx.RowText(12, 13, 54), "  3           Unavailable...!             ");
  EXPECT_EQ(pyx.RowText(13, 13, 54), "  4           Unavailable...!             ");
  pyx.SendKeys(" ");
  ASSERT_TRUE(RunWorkout(pyx, "1"));
  pyx.SendKeys(kAltE);
  pyx.SendKeys("e");
  ASSERT_TRUE(guest.LogShows("guest: pyx ended 0"));
  ASSERT_TRUE(guest.PoweredOff());

  const std::vector<AcmDeviceRun> runs = SplitAtAcmDeviceRuns(guest.ScenarioLines());
  ASSERT_EQ(runs.size(), 2u) << guest.ConsoleLog();
  std::vector<std::string> ports;
  for (const std::string& line : runs[0].lines)
    if (line.rfind("probe: ports ", 0) == 0) ports.push_back(line.substr(13));
  ASSERT_EQ(ports.size(), 4u) << guest.ConsoleLog();
  EXPECT_NE(ports[2].find("/dev/ttyACM0"), std::string::npos) << ports[2];
  EXPECT_NE(ports[3].find("/dev/ttyUSB0"), std::string::npos) << ports[3];

  const AcmDeviceLog workout = ReadAcmDeviceLog(runs[0].lines);
  EXPECT_EQ(workout.failures, std::vector<std::string>{});
  ExpectWorkoutWave(LineStateWrites(workout));

  SCOPED_TRACE("cdc-acm, tocsa.com from a script");
  const ScriptedRun run = ScriptedRunOf(runs[1].lines);
  ASSERT_EQ(run.ended, "0") << guest.ConsoleLog();
  EXPECT_EQ(run.other, std::vector<std::string>{}) << "tocsa.com said more than its summary";
  ASSERT_EQ(run.summary.count("pulses"), 1u) << guest.ConsoleLog();
  EXPECT_EQ(run.summary.at("pulses"), "100");
  std::printf("cdc-acm, tocsa.com from a script: summary");
  for (const auto& [name, value] : run.summary) std::printf(" %s=%s", name.c_str(), value.c_str());
  std::printf("\n");
  const AcmDeviceLog script = ReadAcmDeviceLog(runs[1].lines);
  EXPECT_EQ(script.failures, std::vector<std::string>{});
  // From the open, which raises both lines (cdc-acm leaves out a TIOCMSET that changes nothing,
  // so the device never sees tocsa.com's first rise).
  const std::vector<RegisterWrite> train = LineStateWrites(script);
  ASSERT_FALSE(train.empty());
  for (const RegisterWrite& write : train) EXPECT_TRUE(write.dtr()) << write.micros;
  EXPECT_FALSE(train.back().rts()) << "the run ends with RTS off (-12 V)";
  ExpectRisesForPulses(train, run);
  const ErrorFigures figures = HalfPeriodErrors(HalfPeriods(train, {}, 0), 4000, 4000);
  std::printf("cdc-acm, tocsa.com from a script: %zu half periods at the device, error p50 %.1f "
              "p99 %.1f max %.1f us; median high %.1f low %.1f us\n",
              figures.measured, figures.p50, figures.p99, figures.max, figures.medianHigh,
              figures.medianLow);
  EXPECT_NEAR(figures.medianHigh, 4000, 400);
  EXPECT_NEAR(figures.medianLow, 4000, 400);
}

}  // namespace
}  // namespace pyx::test
