// tocsa.com --measure on the kernel's own drivers: through the guest's own CDC-ACM device behind
// cdc-acm, every edge comes back after the device's programmed delay, and the measurement says
// so; on the 8250's internal loop (--loopback --measure cts), the LOOP bit of the modem control
// register (10h at 2FCh) is set for the run and cleared at its end, whether --count, SIGTERM or
// Esc ends it. QEMU's UART raises no modem-status interrupt in loop mode, so nothing wakes the
// watch there: the run still ends, and says what came back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "e2e/pyx_steps.h"
#include "guest/acm_device_log.h"
#include "guest/guest_machine.h"
#include "support/summary_reader.h"

namespace pyx::test {
namespace {

constexpr uint32_t kLoopBit = 0x10;  // the MCR's LOOP

// A run of the scenario measure.sh: its lines after "guest: run NAME", tocsa.com's status and
// what it wrote.
struct MeasuredRun {
  std::vector<std::string> lines;
  std::string ended;
  std::vector<std::string> output;  // the "probe: tocsa.com ..." lines but the status
};

std::map<std::string, MeasuredRun> RunsOf(const std::vector<std::string>& scenarioLines) {
  std::map<std::string, MeasuredRun> runs;
  MeasuredRun* run = nullptr;
  for (const std::string& line : scenarioLines) {
    if (line.rfind("guest: run ", 0) == 0) {
      run = &runs[line.substr(11)];
      continue;
    }
    if (!run) continue;
    run->lines.push_back(line);
    if (line.rfind("probe: tocsa.com ended ", 0) == 0) run->ended = line.substr(23);
    else if (line.rfind("probe: tocsa.com ", 0) == 0) run->output.push_back(line.substr(17));
  }
  return runs;
}

// The run's one output line as tocsa.com's JSON summary.
::testing::AssertionResult JsonOf(const MeasuredRun& run, Summary& summary) {
  if (run.output.size() != 1)
    return ::testing::AssertionFailure() << run.output.size() << " lines of output, not the "
                                         << "summary alone";
  try {
    summary = ParseFlatJson(run.output.front());
  } catch (const std::exception& failure) {
    return ::testing::AssertionFailure() << failure.what() << ": " << run.output.front();
  }
  return ::testing::AssertionSuccess();
}

void PrintMeasurement(const char* name, const Summary& summary) {
  std::printf("%s:", name);
  for (const std::string& field : summary.names)
    if (field.rfind("measurement.", 0) == 0)
      std::printf(" %s=%s", field.substr(12).c_str(), summary.values.at(field).c_str());
  std::printf("\n");
}

// Through the CDC-ACM device, DSR following RTS 3 ms after a rise and 1.5 ms after a fall:
// every rise and every fall of the 50 pulses comes back (the measured run puts RTS at rest
// before its first edge, so that the first rise is an edge too, though the open raised RTS),
// none lost and nothing extra; but for the notifications the emulator
// crowded together by waking the device late by most of a half period (its log says which),
// which the watch may see as one glitch: two extra changes, a rise and a fall lost. The device
// is found to follow, each delay no sooner than programmed less the resolution stated, and
// the rises' delay longer than the falls' by the programmed 1.5 ms (the emulation's own share,
// the same both ways, is the benchmark's to give).
void ExpectTheDeviceMeasured(const MeasuredRun& run) {
  ASSERT_EQ(run.ended, "0") << ::testing::PrintToString(run.lines);
  Summary summary;
  ASSERT_TRUE(JsonOf(run, summary));
  PrintMeasurement("cdc-acm, programmed 3000 us after a rise and 1500 us after a fall", summary);
  const AcmDeviceLog device = ReadAcmDeviceLog(run.lines);
  EXPECT_EQ(device.failures, std::vector<std::string>{});
  EXPECT_TRUE(device.lost.empty());
  const std::vector<bool> crowdedOnes = CrowdedNotifications(device.notifications, 2000000);
  const double crowded =
      static_cast<double>(std::count(crowdedOnes.begin(), crowdedOnes.end(), true));
  if (crowded > 0) std::printf("cdc-acm: %.0f notifications crowded together\n", crowded);

  EXPECT_EQ(summary.at("pulses"), 50);
  EXPECT_EQ(summary.word("measurement.input"), "dsr");
  EXPECT_EQ(summary.word("measurement.polarity"), "follows");
  EXPECT_GE(summary.at("measurement.rises_back"), 50 - crowded);
  EXPECT_LE(summary.at("measurement.rises_back"), 50);
  EXPECT_GE(summary.at("measurement.falls_back"), 50 - crowded);
  EXPECT_LE(summary.at("measurement.rises_lost") + summary.at("measurement.falls_lost"), crowded);
  EXPECT_LE(summary.at("measurement.extra"), 2 * crowded);
  const double resolution = summary.at("measurement.resolution_us");
  EXPECT_GE(resolution, 125) << "the notification endpoint's interval, 125 us, at least";
  EXPECT_GE(summary.at("measurement.rise_p50_us"), 3000 - resolution);
  EXPECT_GE(summary.at("measurement.fall_p50_us"), 1500 - resolution);
  EXPECT_NEAR(summary.at("measurement.rise_p50_us") - summary.at("measurement.fall_p50_us"),
              1500, 750);
  // The open's rise, the fall to rest before the train, then the train's 100 edges.
  EXPECT_EQ(device.notifications.size(), 102u);
}

// One run at 2FCh: the LOOP bit set with the train's first write and kept on every write of
// it (the 8250 writes the register whole), then cleared with RTS off, never to come back; the
// driver's own write as the port closes (OUT2 off) may follow.
void ExpectLoopSetThenCleared(const std::vector<RegisterWrite>& writes, const char* name) {
  SCOPED_TRACE(name);
  ASSERT_GE(writes.size(), 3u);
  size_t first = 0;
  while (first < writes.size() && !(writes[first].value & kLoopBit)) ++first;
  ASSERT_LT(first, writes.size()) << "the LOOP bit never set";
  size_t last = first;
  while (last + 1 < writes.size() && (writes[last + 1].value & kLoopBit)) ++last;
  ASSERT_LT(last + 1, writes.size()) << "the LOOP bit never cleared";
  EXPECT_FALSE(writes[last + 1].rts()) << "RTS off (-12 V) as the loop is left";
  for (size_t i = last + 1; i < writes.size(); ++i)
    EXPECT_EQ(writes[i].value & kLoopBit, 0u) << "the LOOP bit set again by write " << i;
  EXPECT_GE(EdgeTimes({writes.begin() + static_cast<long>(first),
                       writes.begin() + static_cast<long>(last) + 1},
                      ModemOutput::Rts).size(), 10u)
      << "the train ran in loop mode";
  std::string after;
  for (size_t i = last + 1; i < writes.size(); ++i) {
    char value[8];
    std::snprintf(value, sizeof value, " %02Xh", writes[i].value);
    after += value;
  }
  std::printf("%s at 2FCh: %zu writes, LOOP from write %zu to %zu, then%s\n", name,
              writes.size(), first, last, after.c_str());
}

// On the internal loop nothing wakes the watch, so no change is seen: nothing comes back, every
// edge is lost, and the run says so rather than make figures up.
void ExpectNothingClaimed(const Summary& summary) {
  EXPECT_EQ(summary.word("measurement.input"), "cts");
  EXPECT_EQ(summary.at("measurement.rises_back"), 0);
  EXPECT_EQ(summary.at("measurement.falls_back"), 0);
  EXPECT_GT(summary.at("measurement.rises_lost"), 0);
  EXPECT_GT(summary.at("measurement.falls_lost"), 0);
  for (const char* figure : {"rise_p50_us", "fall_p50_us", "high_change_us"})
    EXPECT_EQ(summary.word(std::string("measurement.") + figure), "null") << figure;
}

TEST(MeasureOnRealDrivers, ThroughTheCdcAcmDeviceAndOnThe8250sInternalLoop) {
  ASSERT_EQ(GuestMachine::ImageProblem(), "");
  GuestMachine guest("measure");
  PtySession& console = guest.Boot();
  ASSERT_TRUE(guest.LogShows("guest: run loop-esc"));
  ASSERT_TRUE(console.WaitForText(19, 1, "Generator: Running", kGuestDeadline));
  ASSERT_TRUE(console.WaitUntil([](const PtySession& s) { return EdgesShown(s) >= 10; },
                                "10 edges on the status block"));
  ASSERT_TRUE(console.WaitForText(24, 1, "CTS: none came back"));
  std::printf("loop-esc, row 24: %s\n", console.RowText(24).c_str());
  console.SendKeys(kEscKey);
  ASSERT_TRUE(guest.PoweredOff());

  auto runs = RunsOf(guest.ScenarioLines());
  ASSERT_EQ(runs.size(), 4u) << guest.ConsoleLog();
  {
    SCOPED_TRACE("cdc-acm");
    ExpectTheDeviceMeasured(runs["cdc-acm"]);
  }
  Summary counted, signalled;
  {
    SCOPED_TRACE("loop-count");
    ASSERT_EQ(runs["loop-count"].ended, "0");
    ASSERT_TRUE(JsonOf(runs["loop-count"], counted));
    PrintMeasurement("loop-count", counted);
    EXPECT_EQ(counted.at("pulses"), 200);
    ExpectNothingClaimed(counted);
  }
  {
    SCOPED_TRACE("loop-sigterm");
    EXPECT_EQ(runs["loop-sigterm"].ended, "143");
    ASSERT_TRUE(JsonOf(runs["loop-sigterm"], signalled));
    PrintMeasurement("loop-sigterm", signalled);
    ExpectNothingClaimed(signalled);
  }
  EXPECT_EQ(runs["loop-esc"].ended, "0");

  ASSERT_EQ(guest.TraceProblem(), "");
  // The boot's own writes, then one part a run of the UART's three, a second apart.
  const auto parts = SplitAtPauses(
      ModemControlWrites(guest.RegisterWrites(), RegisterWrite::Device::Uart, 0x2F8), 500000);
  ASSERT_GE(parts.size(), 3u);
  const char* names[] = {"loop-count", "loop-sigterm", "loop-esc"};
  for (size_t i = 0; i < 3; ++i) ExpectLoopSetThenCleared(parts[parts.size() - 3 + i], names[i]);
}

}  // namespace
}  // namespace pyx::test
