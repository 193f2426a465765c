/*
 * Tests how the serial port table is filled from the BIOS words and what the start-up sequence
 * leaves behind. The discovery tests feed fake memory to DiscoverPorts and look at the table or at
 * the addresses read. The last test runs the whole sequence on a test platform, with a table that
 * already holds an entry.
 */
#include <gtest/gtest.h>

#include "shell/startup.h"
#include "support/screen_check.h"
#include "support/test_platform.h"

namespace pyx {
namespace {

TEST(PortDiscovery, BiosWordsGiveModemControlAddresses) {
  struct Case {
    std::array<uint16_t, 4> bios;
    std::array<uint16_t, 4> table;
  };
  // A word that is not zero comes out 4 higher, as 0x03F8 + 4 = 0x03FC; a zero word stays zero in
  // its own slot.
  const Case cases[] = {
      {{0x03F8, 0x02F8, 0, 0}, {0x03FC, 0x02FC, 0, 0}},
      {{0, 0, 0x03E8, 0}, {0, 0, 0x03EC, 0}},  // no compaction
      {{0x0300, 0, 0, 0}, {0x0304, 0, 0, 0}},  // low byte 0 still counts as present
      {{0x0001, 0, 0, 0x02E8}, {0x0005, 0, 0, 0x02EC}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0xFFF0, 0, 0, 0}, {0xFFF4, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    FakeMemory memory;
    memory.SetBiosPorts(c.bios);
    PortTable table = DiscoverPorts(memory);
    // Ports count from 1 and the arrays from 0, hence port - 1.
    for (int port = 1; port <= 4; ++port)
      EXPECT_EQ(table.entry(port), c.table[port - 1]) << "BIOS word " << c.bios[port - 1];
  }
}

TEST(PortDiscovery, ReadsTheEightBytesLowByteFirstInSlotOrder) {
  struct RecordingMemory : MemoryBytes {
    std::vector<uint32_t> addresses;
    uint8_t ReadByte(uint32_t address) override {
      addresses.push_back(address);
      return 0;
    }
  } memory;
  DiscoverPorts(memory);
  // Comparing the whole list also catches a repeated, extra or missing read.
  EXPECT_EQ(memory.addresses,
            (std::vector<uint32_t>{0x400, 0x401, 0x402, 0x403, 0x404, 0x405, 0x406, 0x407}));
}

TEST(PortDiscovery, IndexOutsideOneToFourIsASubscriptError) {
  PortTable table;
  for (int port : {0, 5, -1}) {
    try {
      table.entry(port);
      ADD_FAILURE() << port;
    } catch (const ErrorCode& failure) {
      EXPECT_EQ(failure.code(), 9);
    }
  }
}

TEST(StartUp, NoSerialPortsStillGivesTheOrdinaryMainScreen) {
  test::TestPlatform platform;
  RunState run;
  run.portTable.set(2, 0x2FC);  // left from before: a restart must not keep it
  StartUpSequence(platform.context, run);
  for (int port = 1; port <= 4; ++port) EXPECT_EQ(run.portTable.entry(port), 0);
  EXPECT_TRUE(test::IsDesktop(platform.console.screen(), 2, 1, 25, 80));
}

}  // namespace
}  // namespace pyx
