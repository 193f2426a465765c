/*
 * Checks the arithmetic that ties a slot index to its port base and to its word in the BIOS table.
 * A modem control address is a slot's base plus 4, so 3FC finds the slot with base 3F8, while a
 * base of 0 means no port and matches nothing. The expected slot is empty where an address belongs
 * to no slot.
 */
#include "platform/services/port_addresses.h"

#include <gtest/gtest.h>

namespace pyx {
namespace {

TEST(PortAddresses, AModemControlAddressNamesTheFirstBoundSlotWithThatBase) {
  const struct {
    const char* what;
    std::array<uint16_t, kComSlots> bases;
    uint16_t address;
    std::optional<size_t> slot;
  } cases[] = {
      {"COM1 at 3F8", {0x3F8, 0x2F8, 0x3E8, 0x2E8}, 0x3FC, 0},
      {"COM4 at 2E8", {0x3F8, 0x2F8, 0x3E8, 0x2E8}, 0x2EC, 3},
      {"the base address itself is no register", {0x3F8, 0x2F8, 0x3E8, 0x2E8}, 0x3F8, std::nullopt},
      {"two slots on one base: the first", {0, 0x2F8, 0x2F8, 0}, 0x2FC, 1},
      {"a slot without a port is never named, not even by address 4", {0, 0, 0, 0}, 4,
       std::nullopt},
      {"the highest base the table holds", {0, 0, 0xFFFB, 0}, 0xFFFF, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SlotOfModemControl(c.bases, c.address), c.slot);
  }
  EXPECT_TRUE(FitsBiosTable(0xFFFB));
  EXPECT_FALSE(FitsBiosTable(0xFFFC));  // its register would wrap round to 0
  EXPECT_FALSE(FitsBiosTable(0));       // 0 is the BIOS word of no port
}

TEST(PortAddresses, TheBiosTableIsFourWordsFrom400h) {
  EXPECT_EQ(BiosPortWordAddress(0), 0x400u);
  EXPECT_EQ(BiosPortWordAddress(3), 0x406u);
  const struct {
    uint32_t byte;
    std::optional<size_t> slot;
  } cases[] = {{0x3FF, std::nullopt}, {0x400, 0}, {0x401, 0}, {0x402, 1},
               {0x407, 3},            {0x408, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    // Both bytes of a word give the same slot: 401h is 1 past the start and 1 / 2 is 0, 407h gives
    // 7 / 2 = 3.
    EXPECT_EQ(SlotOfBiosPortByte(c.byte), c.slot);
  }
}

}  // namespace
}  // namespace pyx
