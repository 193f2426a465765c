// The device under test on a simulated line as PYX_COMn=sim:DEVICE describes it.

#include <gtest/gtest.h>

#include "platform/serial/com_bindings.h"
#include "platform/serial/sim_device.h"
#include "platform/services/clock.h"

namespace pyx {
namespace {

using In = ModemInput;
using Out = ModemOutput;
// Expected times are in nanoseconds, so 120 * kUs in a row below stands for 120'000.
constexpr int64_t kUs = kNanosPerMicro;

// The two delays count from the output's own edges, even for an inverted rule: with
// cts=!rts+35us/80us, a rise of RTS lowers CTS 35 µs later and a fall raises it 80 µs later.
SimInputRule Rule(In input, Out follows, bool inverted, int64_t riseNs, int64_t fallNs) {
  return SimInputRule{input, follows, inverted, riseNs, fallNs};
}

// A single delay serves both edges, a second one after the slash is for the fall alone, and no
// delay means 0. lose and bounce belong to the device as a whole, so they may stand before or
// after its rules.
TEST(SimDeviceDescription, ParsesEachFormIntoTheDevice) {
  struct Case {
    const char* description;
    // Filled in as the rules, then N of lose, then the bounce in nanoseconds; 0 is what a
    // description without that item gives.
    SimDevice device;
  };
  // Fractions must come out exact: 1.5ms is 1'500'000 ns and 0.5us is 500 ns. The bytes C2 B5 are
  // the UTF-8 micro sign, taken like the u of us.
  const Case cases[] = {
      {"cts=rts+120us", {{Rule(In::Cts, Out::Rts, false, 120 * kUs, 120 * kUs)}, 0, 0}},
      {"cts=!rts+35us/80us", {{Rule(In::Cts, Out::Rts, true, 35 * kUs, 80 * kUs)}, 0, 0}},
      {"dsr=dtr", {{Rule(In::Dsr, Out::Dtr, false, 0, 0)}, 0, 0}},
      {"ri=!dtr+0", {{Rule(In::Ri, Out::Dtr, true, 0, 0)}, 0, 0}},
      {"dcd=rts+0/2s", {{Rule(In::Dcd, Out::Rts, false, 0, 2 * kNanosPerSecond)}, 0, 0}},
      {"cts=rts+1.5ms", {{Rule(In::Cts, Out::Rts, false, 1'500 * kUs, 1'500 * kUs)}, 0, 0}},
      {"cts=rts+250ns/0.5us", {{Rule(In::Cts, Out::Rts, false, 250, 500)}, 0, 0}},
      {"cts=rts+12\xC2\xB5s", {{Rule(In::Cts, Out::Rts, false, 12 * kUs, 12 * kUs)}, 0, 0}},
      {"cts=rts+120us,dsr=!dtr",
       {{Rule(In::Cts, Out::Rts, false, 120 * kUs, 120 * kUs), Rule(In::Dsr, Out::Dtr, true, 0, 0)},
        0, 0}},
      {"cts=rts+1ms,lose=3,bounce=20us",
       {{Rule(In::Cts, Out::Rts, false, kNanosPerMilli, kNanosPerMilli)}, 3, 20 * kUs}},
      {"lose=1,dsr=rts", {{Rule(In::Dsr, Out::Rts, false, 0, 0)}, 1, 0}},  // a dead device
      {"bounce=0,cts=rts", {{Rule(In::Cts, Out::Rts, false, 0, 0)}, 0, 0}},
      // ASCII keywords and units in any case, blanks around the items.
      {"CTS=!RTS+35US/80Us", {{Rule(In::Cts, Out::Rts, true, 35 * kUs, 80 * kUs)}, 0, 0}},
      {" cts = rts + 5us , LOSE=2 ", {{Rule(In::Cts, Out::Rts, false, 5 * kUs, 5 * kUs)}, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const SimDeviceParse parsed = ParseSimDevice(c.description);
    // ASSERT, because the next line dereferences the device; a failure ends the test and shows the
    // parser's reason.
    ASSERT_TRUE(parsed.device) << parsed.problem;
    EXPECT_EQ(*parsed.device, c.device);
  }
}

TEST(SimDeviceDescription, RefusesWhatItCannotTakeAndSaysWhichPart) {
  // The text is compared whole, so rewording a message means changing its row. Several rows sit
  // just past a limit: 0.5ns is refused where 0.5us is taken, and 3601s is one second over the
  // hour.
  const std::pair<const char*, const char*> cases[] = {
      {"", "no device after \"sim:\""},
      {"cts=rtz+120us", "\"rtz\" is not an output (rts or dtr)"},
      {"cts=", "cts follows no output (rts or dtr)"},
      {"cts=rts+120", "\"120\" has no unit (ns, us, ms or s)"},
      {"cts=rts+120 us", "\"120 us\" has no unit of time (ns, us, ms or s)"},
      {"cts=rts+fast", "\"fast\" is not a duration"},
      {"cts=rts+1.2.3us", "\"1.2.3us\" is not a duration"},
      {"cts=rts+-5us", "\"-5us\" is not a duration"},
      {"cts=rts+10us/", "\"\" is not a duration"},
      {"cts=rts+0.5ns", "\"0.5ns\" is finer than a nanosecond"},
      {"cts=rts+2h", "\"2h\" has no unit of time (ns, us, ms or s)"},
      {"cts=rts+3601s", "\"3601s\" is longer than an hour"},
      {"cts=rts,cts=dtr", "cts is given twice"},
      {"cts=rts,,dsr=dtr", "an empty item between commas"},
      {"cts=rts,", "an empty item between commas"},
      {"rts", "\"rts\" is not an item (IN=OUT, lose=N or bounce=D)"},
      {"rts=cts", "\"rts\" is not an input (cts, dsr, dcd, ri), lose or bounce"},
      {"cts=rts,lose=0", "lose=0: N is a whole number from 1 (every Nth change is lost)"},
      {"cts=rts,lose=x", "lose=x: N is a whole number from 1 (every Nth change is lost)"},
      {"cts=rts,lose=2,lose=3", "lose is given twice"},
      {"cts=rts,bounce=5", "\"5\" has no unit (ns, us, ms or s)"},
      {"lose=3", "the device drives no input (cts=rts, for one)"},
  };
  for (const auto& [description, problem] : cases) {
    SCOPED_TRACE(description);
    const SimDeviceParse parsed = ParseSimDevice(description);
    EXPECT_FALSE(parsed.device);
    EXPECT_EQ(parsed.problem, problem);
  }
}

// Binds from one variable in an in-memory environment and a sysfs path meant not to exist, so that
// the machine's own settings and ports stay out of the result. A malformed value leaves here as
// BadComBinding.
ComBindings Bind(const std::string& variable, const std::string& value) {
  ComBindingSources sources;
  sources.sysfsRoot = "/nonexistent-sysfs";
  sources.environment = Environment::InMemory({{variable, value}});
  return BindComSlots(sources);
}

TEST(SimDeviceDescription, ABoundSlotKeepsTheDescriptionAsGivenAndHandsItOn) {
  const ComBindings bindings = Bind("PYX_COM2", " Sim:cts=!RTS+35us/80us ");
  // Slots count from 0, so COM2 is slots[1].
  const ComSlot& slot = bindings.slots[1];
  // The prefix matches in any case and is dropped with the outer blanks, while the description
  // keeps its capitals.
  EXPECT_EQ(slot, (ComSlot{ComSlot::Kind::Sim, "", 0x2F8, "cts=!RTS+35us/80us"}));
  EXPECT_EQ(BindingValue(slot), "sim:cts=!RTS+35us/80us");
  // Without a colon there is no description to parse: the slot is still simulated and is written
  // back without one.
  EXPECT_EQ(BindingValue(Bind("PYX_COM2", "SIM").slots[1]), "sim");
}

// The one line the programs say as they refuse to start: the variable, the bad part, and how
// to write it.
TEST(SimDeviceDescription, AMalformedDescriptionRefusesTheBindingInOneLine) {
  try {
    Bind("PYX_COM3", "sim:cts=rtz+120us");
    // Reached only if nothing was thrown; FAIL returns from the test, so the handler below is not
    // entered.
    FAIL() << "bound";
  } catch (const BadComBinding& refusal) {
    EXPECT_STREQ(refusal.what(),
                 "PYX_COM3=sim:cts=rtz+120us: \"rtz\" is not an output (rts or dtr); write it as "
                 "PYX_COM3=sim:cts=rts+120us or PYX_COM3=sim:cts=!rts+35us/80us");
  }
  try {
    // The value holds a line break and a terminal's clear-screen sequence. The refusal quotes the
    // value, so copied raw they would split the line or act on the terminal.
    Bind("PYX_COM1", "sim:cts=rts\n+1\x1b[2J");
    FAIL() << "bound";
  } catch (const BadComBinding& refusal) {
    const std::string line = refusal.what();
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  }
  // "sim" alone and a device path are as they were: "simulator" is a path, not a description.
  EXPECT_EQ(Bind("PYX_COM1", "simulator").slots[0].kind, ComSlot::Kind::Device);
}

}  // namespace
}  // namespace pyx
