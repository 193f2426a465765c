// PYX's serial layer on the Linux kernel's own drivers inside an emulated PC: the 8250 driver
// of a legacy UART (ttyS1 at 0x2F8) and ftdi_sio for a USB adapter (ttyUSB0), with every
// write seen where the hardware would see it, at the modem control register. The probe runs
// as a user in the group dialout, as users do; one open is root's, and one a user's outside
// the group.

#include <gtest/gtest.h>

#include <algorithm>

#include "guest/guest_machine.h"

namespace pyx::test {
namespace {

// The probe's pattern (DTR bit 0, RTS bit 1): 1, 3, 0, 2, 1, 3.
const std::vector<uint32_t> kUartPattern = {0x09, 0x0B, 0x08, 0x0A, 0x09, 0x0B};  // OUT2 kept
const std::vector<uint32_t> kAdapterPattern = {0x301, 0x303, 0x300, 0x302, 0x301, 0x303};

bool HoldsInOrder(const std::vector<RegisterWrite>& writes, const std::vector<uint32_t>& values) {
  std::vector<uint32_t> seen;
  for (const RegisterWrite& write : writes) seen.push_back(write.value);
  return std::search(seen.begin(), seen.end(), values.begin(), values.end()) != seen.end();
}

std::string Joined(const std::vector<RegisterWrite>& writes) {
  std::string text;
  for (const RegisterWrite& write : writes) text += " " + std::to_string(write.value);
  return text;
}

std::vector<std::string> ProbeLinesWithoutDetail(const std::vector<std::string>& lines) {
  std::vector<std::string> result;
  for (std::string line : lines) {
    size_t detail = line.find(" (");
    if (detail != std::string::npos) line.erase(detail);
    result.push_back(line);
  }
  return result;
}

TEST(RealSerialDrivers, TheLineLayerOnThe8250AndFtdiDrivers) {
  ASSERT_EQ(GuestMachine::ImageProblem(), "");
  GuestMachine guest("lines");
  guest.Boot();
  ASSERT_TRUE(guest.PoweredOff());

  auto deviceLines = [](const char* device, bool out2) {
    std::string o = out2 ? "1" : "0";
    return std::vector<std::string>{
        std::string("guest: device ") + device,
        "probe: clocal 1 cread 1 hupcl 0 crtscts 0",
        "probe: wrote 1 read dtr 1 rts 0 out2 " + o,
        "probe: wrote 3 read dtr 1 rts 1 out2 " + o,
        "probe: wrote 0 read dtr 0 rts 0 out2 " + o,
        "probe: wrote 2 read dtr 0 rts 1 out2 " + o,
        "probe: wrote 1 read dtr 1 rts 0 out2 " + o,
        "probe: wrote 3 read dtr 1 rts 1 out2 " + o,
        "probe: keeping",
        "probe: code 68",  // another program, while PYX holds it exclusively
        "probe: holding",
        "probe: code 68",  // locked by another program
        "probe: code 70",  // a user outside the group dialout
    };
  };
  std::vector<std::string> expected = {"guest: scenario lines"};
  for (auto& line : deviceLines("/dev/ttyS1", true)) expected.push_back(line);
  for (auto& line : deviceLines("/dev/ttyUSB0", false)) expected.push_back(line);
  expected.push_back("guest: scenario lines ended 0");
  EXPECT_EQ(ProbeLinesWithoutDetail(guest.ScenarioLines()), expected) << guest.ConsoleLog();
  // The refusal names the group the node has, as udev gives it on Debian.
  std::vector<std::string> refusals;
  for (const std::string& line : guest.ScenarioLines())
    if (line.rfind("probe: code 70 ", 0) == 0) refusals.push_back(line);
  EXPECT_EQ(refusals, (std::vector<std::string>{
                          "probe: code 70 (cannot open /dev/ttyS1: Permission denied; /dev/ttyS1 "
                          "belongs to the group dialout: sudo adduser $USER dialout, then log in "
                          "again)",
                          "probe: code 70 (cannot open /dev/ttyUSB0: Permission denied; "
                          "/dev/ttyUSB0 belongs to the group dialout: sudo adduser $USER dialout, "
                          "then log in again)"}));

  ASSERT_EQ(guest.TraceProblem(), "");
  auto writes = guest.RegisterWrites();
  auto uart = ModemControlWrites(writes, RegisterWrite::Device::Uart, 0x2F8);
  auto adapter = ModemControlWrites(writes, RegisterWrite::Device::UsbAdapter);
  ASSERT_FALSE(uart.empty()) << "no write to 0x2FC in QEMU's trace";
  ASSERT_FALSE(adapter.empty()) << "no modem control request to the adapter in QEMU's trace";
  EXPECT_TRUE(HoldsInOrder(uart, kUartPattern)) << "0x2FC:" << Joined(uart);
  EXPECT_TRUE(HoldsInOrder(adapter, kAdapterPattern)) << "adapter:" << Joined(adapter);
}

}  // namespace
}  // namespace pyx::test
