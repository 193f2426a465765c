// A user outside the group dialout on the kernel's own drivers, the ports' nodes as udev makes
// them on Debian (root:dialout 0660): pyx's Workout on the 8250 (COM2) and on the USB adapter
// (COM3) is "Write Protect" on the status row, the shell hears which group to join once pyx has
// given the terminal back, and tocsa.com from a script refuses each port with the same words
// and status 2. Neither touches a line: QEMU's trace has no modem control write from them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/pyx_steps.h"
#include "guest/guest_machine.h"

namespace pyx::test {
namespace {

constexpr int kWhite = 15, kRed = 4;

// Every row of the screen joined, so that a line the terminal wrapped reads whole.
std::string JoinedRows(const PtySession& session) {
  std::string rows;
  for (int row = 1; row <= session.rows(); ++row) rows += session.RowText(row);
  return rows;
}

std::string JoinHint(const std::string& device) {
  return "cannot open " + device + ": Permission denied; " + device +
         " belongs to the group dialout: sudo adduser $USER dialout, then log in again";
}

// The scenario's "probe: tocsa.com ..." lines of one port's run, the mark taken off.
std::vector<std::string> TocsaLines(const std::vector<std::string>& scenarioLines, int port) {
  std::vector<std::string> lines;
  const std::string ended = "probe: tocsa.com --port " + std::to_string(port) + " ended ";
  bool inRun = false;
  for (const std::string& line : scenarioLines) {
    if (line.rfind(ended, 0) == 0) {
      inRun = true;
      lines.push_back("ended " + line.substr(ended.size()));
    } else if (line.rfind("probe: tocsa.com --port ", 0) == 0) {
      inRun = false;
    } else if (inRun && line.rfind("probe: tocsa.com ", 0) == 0) {
      lines.push_back(line.substr(17));
    }
  }
  return lines;
}

TEST(OutsiderOnRealDrivers, WorkoutIsWriteProtectTheShellHearsTheGroupAndTocsaComRefuses) {
  ASSERT_EQ(GuestMachine::ImageProblem(), "");
  GuestMachine guest("outsider");
  PtySession& pyx = guest.Boot();
  ASSERT_TRUE(pyx.WaitForText(1, 73, "menu", kGuestDeadline));
  // From here on every open of a port is the outsider's.
  const double menuUp = HostMicrosNow();

  for (const char* port : {"2", "3"}) {
    SCOPED_TRACE(std::string("COM") + port);
    ASSERT_TRUE(OpenWorkoutPrompt(pyx, port));
    pyx.SendKeys("\r");
    ASSERT_TRUE(pyx.WaitForText(25, 1, "Write Protect", kGuestDeadline));
    EXPECT_EQ(pyx.RowText(25), "Write Protect" + std::string(80 - 13, ' '));
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(pyx.Cell(25, column).foreground, kWhite) << column;
      EXPECT_EQ(pyx.Cell(25, column).background, kRed) << column;
    }
    pyx.SendKeys(" ");
    ASSERT_TRUE(MainScreenUp(pyx));
  }
  pyx.SendKeys(kAltE);
  pyx.SendKeys("e");
  const std::string hints[] = {"pyx: COM2: " + JoinHint("/dev/ttyS1"),
                               "pyx: COM3: " + JoinHint("/dev/ttyUSB0")};
  ASSERT_TRUE(pyx.WaitUntil(
      [&](const PtySession& s) {
        const std::string shown = JoinedRows(s);
        return !s.AltScreenActive() && shown.find(hints[0]) != std::string::npos &&
               shown.find(hints[1]) != std::string::npos;
      },
      "both hints on the terminal pyx gave back", kGuestDeadline));
  ASSERT_TRUE(guest.LogShows("guest: pyx ended 0"));
  ASSERT_TRUE(guest.PoweredOff());

  const std::vector<std::string> lines = guest.ScenarioLines();
  const std::pair<int, const char*> ports[] = {{2, "/dev/ttyS1"}, {3, "/dev/ttyUSB0"}};
  for (const auto& [port, device] : ports) {
    SCOPED_TRACE(device);
    const std::string said =
        "stderr tocsa.com: cannot use the line of COM" + std::to_string(port) + ": " +
        JoinHint(device);
    const std::vector<std::string> run = TocsaLines(lines, port);
    ASSERT_EQ(run.size(), 2u) << guest.ConsoleLog();
    EXPECT_EQ(run[0], "ended 2");
    EXPECT_EQ(run[1].rfind(said, 0), 0u) << run[1];
  }

  ASSERT_EQ(guest.TraceProblem(), "");
  const auto writes = WritesBetween(guest.RegisterWrites(), menuUp, 1e18);
  EXPECT_TRUE(ModemControlWrites(writes, RegisterWrite::Device::Uart, 0x2F8).empty())
      << "the 8250's modem control register was written";
  EXPECT_TRUE(ModemControlWrites(writes, RegisterWrite::Device::UsbAdapter).empty())
      << "the adapter was sent a modem control request";
}

}  // namespace
}  // namespace pyx::test
