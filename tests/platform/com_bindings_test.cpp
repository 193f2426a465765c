/*
 * Checks how the four COM slots get their ports and what is then shown of them. A test lays out a
 * sysfs tree, device nodes and a kernel command line in a SysfsFixture, and BindComSlots turns
 * these, with PYX_COM variables held in memory, into ComBindings. The tree has to be filled before
 * Bind, since the bindings come from what is there at that moment. They are then compared slot by
 * slot, or handed to BiosMemory, whose bytes follow the device paths as they come and go.
 * ListComSlots starts from the same sources and gives text.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "platform/serial/bios_memory.h"
#include "platform/serial/com_bindings.h"
#include "ports/port_list.h"
#include "platform/services/memory_bytes.h"
#include "platform/services/port_addresses.h"
#include "support/temp_folder.h"

namespace pyx {
namespace {

namespace fs = std::filesystem;
using Kind = ComSlot::Kind;

// A sysfs tree and a kernel command line in a temporary folder; never the machine's own.
class SysfsFixture {
 public:
  // Starts as a machine without ports: the tty folder is empty and the command line names no
  // console, so a port that turns up was added by the test.
  SysfsFixture() {
    fs::create_directories(folder_ / "sys/class/tty");
    fs::create_directories(folder_ / "dev");
    WriteFile(folder_ / "cmdline", "quiet\n");
  }
  // A tty with its attributes, as a folder of one file each, and its device node in dev/ (a
  // plain file: only whether it is there is ever looked at).
  void AddTty(const std::string& name, const std::map<std::string, std::string>& attributes) {
    const fs::path tty = folder_ / ("sys/class/tty/" + name);
    fs::create_directories(tty);
    for (const auto& [attribute, value] : attributes) WriteFile(tty / attribute, value + "\n");
    WriteFile(fs::path(folder_ / "dev") / name, "");
  }
  // The type decides whether there is a port at all: the default 4 is a real one, 0 a placeholder.
  // The address is hexadecimal text, as sysfs gives it.
  void AddUart(const std::string& name, const std::string& port, const std::string& type = "4") {
    AddTty(name, {{"type", type}, {"port", port}, {"console", "N"}, {"iomem_base", "0x0"}});
  }
  // Until this is called there is no console/active file, and discovery has to do without it.
  void SetActiveConsoles(const std::string& names) {
    fs::create_directories(folder_ / "sys/class/tty/console");
    WriteFile(folder_ / "sys/class/tty/console/active", names + "\n");
  }
  // Replaces the whole line, so a second call drops what the first one set.
  void SetCommandLine(const std::string& text) { WriteFile(folder_ / "cmdline", text + "\n"); }

  // The variables come from the map and not from the process, so a PYX_COM1 set in the shell
  // cannot change a result. deviceFolder keeps its default, which is why the expected paths begin
  // with /dev/ and not with the fixture's folder.
  ComBindingSources Sources(std::map<std::string, std::string> variables = {}) const {
    ComBindingSources sources;
    sources.sysfsRoot = folder_ / "sys";
    sources.procCmdline = folder_ / "cmdline";
    sources.environment = Environment::InMemory(std::move(variables));
    return sources;
  }
  ComBindings Bind(std::map<std::string, std::string> variables = {}) const {
    return BindComSlots(Sources(std::move(variables)));
  }
  std::string path(const std::string& name) const { return folder_ / name; }

 private:
  // The parent folder has to exist: the stream is not checked, and without the folder nothing
  // would be written.
  static void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
  }
  test::TempFolder folder_;
};

ComSlot Device(const std::string& name, uint16_t base) {
  return ComSlot{Kind::Device, "/dev/" + name, base};
}
const ComSlot kNone{};

// Index 0 is COM1. EXPECT_EQ lets the loop go on after a mismatch, so one run shows each slot that
// is wrong.
void ExpectSlots(const ComBindings& bindings, const std::array<ComSlot, 4>& expected) {
  for (size_t slot = 0; slot < 4; ++slot) {
    const ComSlot& got = bindings.slots[slot];
    EXPECT_EQ(got, expected[slot]) << "COM" << slot + 1 << ": kind " << static_cast<int>(got.kind)
                                   << " path " << got.devicePath << " base 0x" << std::hex
                                   << got.baseAddress;
  }
}

// make fills a fresh fixture; slots is what Bind should then give, COM1 first.
struct DiscoveryCase {
  const char* what;
  std::function<void(SysfsFixture&)> make;
  std::array<ComSlot, 4> slots;
};

// The rows together give the order of filling: consoles and placeholders drop out, a UART at a
// standard address takes the slot of that address, other UARTs fill free slots by line number, and
// USB adapters take what is left.
TEST(ComDiscovery, EachMachineGetsTheSlotsItsTableRowSays) {
  const DiscoveryCase cases[] = {
      {"a UART at 2F8 takes COM2 with that address",
       [](SysfsFixture& sysfs) { sysfs.AddUart("ttyS1", "0x2F8"); },
       {kNone, Device("ttyS1", 0x2F8), kNone, kNone}},
      {"each standard address takes its own slot whatever the line number",
       [](SysfsFixture& sysfs) {
         // The lines run against the slots on purpose: ttyS0 has COM4's address and ttyS3 has
         // COM1's, so binding by line number would fail.
         sysfs.AddUart("ttyS0", "0x2E8");
         sysfs.AddUart("ttyS1", "0x3E8");
         sysfs.AddUart("ttyS2", "0x2F8");
         sysfs.AddUart("ttyS3", "0x3F8");
       },
       {Device("ttyS3", 0x3F8), Device("ttyS2", 0x2F8), Device("ttyS1", 0x3E8),
        Device("ttyS0", 0x2E8)}},
      {"a placeholder of type 0 is no port",
       [](SysfsFixture& sysfs) {
         sysfs.AddUart("ttyS0", "0x3F8", "0");
         sysfs.AddUart("ttyS1", "0x2F8", "0");
         sysfs.AddTty("ttyS2", {{"port", "0x3E8"}});  // no type at all: nothing to go by either
       },
       {kNone, kNone, kNone, kNone}},
      {"a console on a USB adapter is left out too",
       [](SysfsFixture& sysfs) {
         // The options after the comma are not part of the name. Unlike a console UART, this
         // console has no standard address that would keep a slot empty, so ttyUSB1 gets COM1.
         sysfs.AddTty("ttyUSB0", {});
         sysfs.AddTty("ttyUSB1", {});
         sysfs.SetCommandLine("console=ttyUSB0,115200");
       },
       {Device("ttyUSB1", 0x3F8), kNone, kNone, kNone}},
      {"a PCI UART at another address fills the first free slot with its own address",
       [](SysfsFixture& sysfs) {
         sysfs.AddUart("ttyS0", "0x3F8");
         sysfs.AddUart("ttyS4", "0xE010");
         sysfs.AddUart("ttyS5", "0xE018");
       },
       {Device("ttyS0", 0x3F8), Device("ttyS4", 0xE010), Device("ttyS5", 0xE018), kNone}},
      {"other UARTs fill free slots in line order, not name order",
       [](SysfsFixture& sysfs) {
         // As text ttyS10 sorts before ttyS9. By number ttyS9 comes first and gets COM1; COM2 is
         // taken by the UART at 2F8, so ttyS10 goes on to COM3.
         sysfs.AddUart("ttyS10", "0xD000");
         sysfs.AddUart("ttyS9", "0xD008");
         sysfs.AddUart("ttyS1", "0x2F8");
       },
       {Device("ttyS9", 0xD008), Device("ttyS1", 0x2F8), Device("ttyS10", 0xD000), kNone}},
      // A BIOS word of 0 reads as "no port", and base + 4 must fit in 16 bits: such a UART
      // gets the slot's standard address, as does one at an address another slot already shows.
      {"a UART whose address cannot stand in the table gets the slot's standard address",
       [](SysfsFixture& sysfs) {
         // 0xFFFC + 4 is 0x10000, one more than 16 bits hold, so ttyS2 shows COM3's 3E8. ttyS3
         // finds 3F8 already shown by COM1 and ends in COM4 with 2E8.
         sysfs.AddUart("ttyS0", "0x3F8");
         sysfs.AddUart("ttyS1", "0x0");     // memory-mapped: no I/O address
         sysfs.AddUart("ttyS2", "0xFFFC");  // its modem control register would be past 0xFFFF
         sysfs.AddUart("ttyS3", "0x3F8");   // the same address as ttyS0
       },
       {Device("ttyS0", 0x3F8), Device("ttyS1", 0x2F8), Device("ttyS2", 0x3E8),
        Device("ttyS3", 0x2E8)}},
      {"USB adapters fill the slots still free by name with the standard address",
       [](SysfsFixture& sysfs) {
         // COM2 goes to the UART by address. The adapters then go by name and, within a name, by
         // number: ttyACM0 to COM1, ttyUSB2 to COM3, ttyUSB10 to COM4.
         sysfs.AddUart("ttyS1", "0x2F8");
         sysfs.AddTty("ttyUSB10", {});
         sysfs.AddTty("ttyUSB2", {});
         sysfs.AddTty("ttyACM0", {});
         sysfs.AddTty("ttyUSBx", {});  // not a numbered tty
       },
       {Device("ttyACM0", 0x3F8), Device("ttyS1", 0x2F8), Device("ttyUSB2", 0x3E8),
        Device("ttyUSB10", 0x2E8)}},
      {"UARTs come before USB adapters, and five devices leave one out",
       [](SysfsFixture& sysfs) {
         // ttyS1 claims COM4 by its address, and ttyS0 and ttyS2 fill COM1 and COM2. That leaves
         // COM3 for ttyUSB0 and nothing for ttyUSB1.
         sysfs.AddTty("ttyUSB0", {});
         sysfs.AddUart("ttyS0", "0xE000");
         sysfs.AddUart("ttyS1", "0x2E8");
         sysfs.AddUart("ttyS2", "0xE008");
         sysfs.AddTty("ttyUSB1", {});
       },
       {Device("ttyS0", 0xE000), Device("ttyS2", 0xE008), Device("ttyUSB0", 0x3E8),
        Device("ttyS1", 0x2E8)}},
      {"a machine whose only port is its console has no port",
       [](SysfsFixture& sysfs) {
         sysfs.AddTty("ttyS0", {{"type", "4"}, {"port", "0x3F8"}, {"console", "Y"}});
         for (int n = 1; n < 4; ++n) sysfs.AddUart("ttyS" + std::to_string(n), "0x0", "0");
         sysfs.SetActiveConsoles("ttyS0");
         sysfs.SetCommandLine("console=ttyS0 quiet -- --init-argument");
       },
       {kNone, kNone, kNone, kNone}},
  };
  for (const DiscoveryCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each row, or the ttys of one row would still be there in the next.
    SysfsFixture sysfs;
    c.make(sysfs);
    ExpectSlots(sysfs.Bind(), c.slots);
  }
}

// The three ways the kernel tells its console; a console port is never taken, and its slot
// stays empty rather than show the console's own address for another port (the USB adapter
// goes to the next free slot).
TEST(ComDiscovery, AConsolePortIsLeftOutEachWayItIsNamed) {
  struct Case {
    const char* how;
    std::function<void(SysfsFixture&)> markConsole;
  };
  const Case cases[] = {
      {"console attribute Y",
       [](SysfsFixture& s) {
         s.AddTty("ttyS0", {{"type", "4"}, {"port", "0x3F8"}, {"console", "Y"}});
       }},
      {"listed in console/active", [](SysfsFixture& s) { s.SetActiveConsoles("tty0 ttyS0"); }},
      {"console= on the command line",
       [](SysfsFixture& s) { s.SetCommandLine("ro console=tty0 console=ttyS0,115200n8 quiet"); }},
      // Only the fixture's kernel command line names the device; nothing is opened.
      {"console= with a device path",
       [](SysfsFixture& s) { s.SetCommandLine("console=/dev/ttyS0"); }},  // sysfs fixture text
      {"console by its I/O address",
       [](SysfsFixture& s) { s.SetCommandLine("console=uart8250,io,0x3f8,115200n8"); }},
      {"early console by its I/O address",
       [](SysfsFixture& s) { s.SetCommandLine("earlycon=uart,io,0x3F8"); }},
      {"early printk by name",
       [](SysfsFixture& s) { s.SetCommandLine("earlyprintk=serial,ttyS0,115200"); }},
      {"early printk by address",
       [](SysfsFixture& s) { s.SetCommandLine("earlyprintk=serial,0x3f8,115200"); }},
  };
  // Every row marks the same port, ttyS0 at 3F8, so the expected slots are the same. The address
  // is written both as 0x3f8 and 0x3F8: the case of the digits must not matter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    SysfsFixture sysfs;
    sysfs.AddUart("ttyS0", "0x3F8");
    sysfs.AddUart("ttyS1", "0x2F8");
    sysfs.AddTty("ttyUSB0", {});
    // Has to come after AddUart: the first row writes ttyS0's attributes again to turn console
    // from N to Y, and AddUart would put the N back.
    c.markConsole(sysfs);
    ExpectSlots(sysfs.Bind(), {kNone, Device("ttyS1", 0x2F8), Device("ttyUSB0", 0x3E8), kNone});
  }
}

TEST(ComVariables, OnceAnyIsSetOnlyTheVariablesCount) {
  SysfsFixture sysfs;
  sysfs.AddUart("ttyS0", "0x3F8");
  sysfs.AddTty("ttyUSB0", {});
  // Neither port in sysfs shows up. /dev/ttyUSB7 is bound although the fixture has no such device,
  // for binding takes the path as given, and a slot set by variable has its standard address.
  const ComBindings bindings = sysfs.Bind({{"PYX_COM2", "/dev/ttyUSB7"}, {"PYX_COM3", "sim"}});
  ExpectSlots(bindings, {kNone, ComSlot{Kind::Device, "/dev/ttyUSB7", 0x2F8},
                         ComSlot{Kind::Sim, "", 0x3E8}, kNone});
}

// Spaces around a keyword and its case do not count; a path is kept as it is. The address is
// COM4's, 2E8, since PYX_COM4 is the variable set.
TEST(ComVariables, ValuesAsATable) {
  const std::pair<std::string, ComSlot> cases[] = {
      {"sim", ComSlot{Kind::Sim, "", 0x2E8}},
      {" sim ", ComSlot{Kind::Sim, "", 0x2E8}},
      {"SIM", ComSlot{Kind::Sim, "", 0x2E8}},  // the keywords in any case
      {"Sim", ComSlot{Kind::Sim, "", 0x2E8}},
      {"none", kNone},
      {"None", kNone},
      {"NONE", kNone},
      {"", kNone},
      {"/dev/serial/by-id/usb-adapter-if00", ComSlot{Kind::Device, "/dev/serial/by-id/usb-adapter-if00", 0x2E8}},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE("PYX_COM4=" + value);
    SysfsFixture sysfs;
    // A port that discovery would put on COM1, so that the empty COM1 in each row shows that
    // discovery did not run.
    sysfs.AddUart("ttyS0", "0x3F8");
    ExpectSlots(sysfs.Bind({{"PYX_COM4", value}}), {kNone, kNone, kNone, expected});
  }
}

// Set to nothing is not the same as not set: COM1 is empty, and ttyS0 is not looked for.
TEST(ComVariables, AnEmptyVariableStillTurnsDiscoveryOff) {
  SysfsFixture sysfs;
  sysfs.AddUart("ttyS0", "0x3F8");
  ExpectSlots(sysfs.Bind({{"PYX_COM1", ""}}), {kNone, kNone, kNone, kNone});
}

TEST(ComVariables, SimulateBindsAllFourToSimWhateverIsSet) {
  ComBindingSources sources;
  sources.simulate = true;
  // Simulation needs no sysfs, so a root that does not exist must do no harm; the variable below
  // must lose to it as well.
  sources.sysfsRoot = "/nonexistent-sysfs";
  sources.environment = Environment::InMemory({{"PYX_COM1", "/dev/ttyUSB0"}});
  const ComBindings bindings = BindComSlots(sources);
  for (size_t slot = 0; slot < 4; ++slot)
    EXPECT_EQ(bindings.slots[slot], (ComSlot{Kind::Sim, "", kStandardBaseAddresses[slot]}));
}

// Puts a slot's word together from its two bytes, low byte first: F8 at 0x400 and 03 at 0x401 make
// 3F8. Slots count from 0, and a word of 0 means no port.
uint16_t BiosWord(MemoryBytes& memory, int slot) {
  return memory.ReadByte(BiosPortWordAddress(slot)) |
         memory.ReadByte(BiosPortWordAddress(slot) + 1) << 8;
}

// Present while the bound path exists, looked at again on every read (so at every restart).
TEST(ComBiosBytes, ABoundPathThatDoesNotExistIsAbsentUntilItDoes) {
  SysfsFixture sysfs;
  const std::string adapter = sysfs.path("ttyUSB-adapter");
  const ComBindings bindings =
      sysfs.Bind({{"PYX_COM1", adapter}, {"PYX_COM2", "sim"}, {"PYX_COM4", sysfs.path("gone")}});
  // The function passed in supplies the keyboard flags byte, which plays no part here.
  BiosMemory memory(bindings, [] { return uint8_t{0}; });
  EXPECT_EQ(BiosWord(memory, 0), 0);
  // A simulated line has no path to look for, so it is present from the start.
  EXPECT_EQ(BiosWord(memory, 1), 0x2F8);
  EXPECT_EQ(BiosWord(memory, 2), 0);
  EXPECT_EQ(BiosWord(memory, 3), 0);
  // An empty plain file is enough, since existence is what counts. The same BiosMemory object must
  // notice it without being made again.
  std::ofstream(adapter) << "";
  EXPECT_EQ(BiosWord(memory, 0), 0x3F8);
  EXPECT_EQ(memory.ReadByte(0x400), 0xF8);
  EXPECT_EQ(memory.ReadByte(0x401), 0x03);
  fs::remove(adapter);
  EXPECT_EQ(BiosWord(memory, 0), 0);
}

// The low byte of E000 is 0, so 0x400 alone looks like no port; a reader has to take both bytes.
TEST(ComBiosBytes, AUartWithALowByteOfZeroShowsItsHighByte) {
  SysfsFixture sysfs;
  sysfs.AddUart("ttyS4", "0xE000");
  const ComBindings bindings = sysfs.Bind();
  ASSERT_EQ(bindings.slots[0].baseAddress, 0xE000);
  ComBindings present = bindings;
  // The binding names /dev/ttyS4, which the machine running the test may not have. Without another
  // path the word could read as 0.
  present.slots[0].devicePath = sysfs.path("cmdline");  // a path that exists
  BiosMemory memory(present, [] { return uint8_t{0x40}; });
  EXPECT_EQ(memory.ReadByte(0x400), 0x00);
  EXPECT_EQ(memory.ReadByte(0x401), 0xE0);
  EXPECT_EQ(memory.ReadByte(kKeyboardFlags), 0x40);
  // The first byte after the four port words, which fill 0x400 to 0x407.
  EXPECT_EQ(memory.ReadByte(0x408), 0);
}

// pyx --ports: each slot's address, line and how it was bound, from the same sources. "$DEV"
// stands for the fixture's device folder.
TEST(PortList, SaysForEachSlotWhatItIsAndHowItWasFound) {
  // variables and simulate go into the sources next to the tree that make builds; list is the
  // whole text expected, one line for each slot.
  struct Case {
    const char* name;
    std::function<void(SysfsFixture&)> make;
    std::map<std::string, std::string> variables;
    bool simulate;
    std::string list;
  };
  const Case cases[] = {
      {"discovery: a UART, a console UART and a USB adapter",
       [](SysfsFixture& sysfs) {
         sysfs.AddUart("ttyS0", "0x3F8");
         sysfs.AddUart("ttyS1", "0x2F8");
         sysfs.AddTty("ttyUSB0", {});
         // A console's slot reads like one where nothing was found, and the adapter passes over it
         // to COM3.
         sysfs.SetActiveConsoles("ttyS0");
       },
       {}, false,
       "COM1     0h  none          no port found in sysfs\n"  // the console's slot
       "COM2   2F8h  $DEV/ttyS1  found in sysfs\n"
       "COM3   3E8h  $DEV/ttyUSB0  found in sysfs\n"
       "COM4     0h  none          no port found in sysfs\n"},
      {"discovery: a port whose device node has gone since",
       [](SysfsFixture& sysfs) {
         sysfs.AddUart("ttyS1", "0x2F8");
         // The sysfs entry stays while the node goes, so the slot keeps its path but shows address
         // 0.
         fs::remove(sysfs.path("dev/ttyS1"));
       },
       {}, false,
       "COM1     0h  none          no port found in sysfs\n"
       "COM2     0h  $DEV/ttyS1  found in sysfs, no such device\n"
       "COM3     0h  none          no port found in sysfs\n"
       "COM4     0h  none          no port found in sysfs\n"},
      {"nothing found", [](SysfsFixture&) {}, {}, false,
       "COM1     0h  none          no port found in sysfs\n"
       "COM2     0h  none          no port found in sysfs\n"
       "COM3     0h  none          no port found in sysfs\n"
       "COM4     0h  none          no port found in sysfs\n"},
      {"the variables, over a port sysfs has",
       [](SysfsFixture& sysfs) { sysfs.AddUart("ttyS1", "0x2F8"); },
       {{"PYX_COM1", "sim"}, {"PYX_COM3", "/dev/null"}, {"PYX_COM4", "none"}}, false,
       "COM1   3F8h  sim           PYX_COM1=sim\n"
       "COM2     0h  none          PYX_COM2 not set (others are)\n"
       "COM3   3E8h  /dev/null     PYX_COM3=/dev/null\n"
       "COM4     0h  none          PYX_COM4=none\n"},
      {"a sim line with a device under test on it, the description as given",
       [](SysfsFixture&) {},
       {{"PYX_COM1", "sim:cts=rts+120us,dsr=!dtr"}, {"PYX_COM2", "SIM"}}, false,
       "COM1   3F8h  sim:cts=rts+120us,dsr=!dtr  PYX_COM1=sim:cts=rts+120us,dsr=!dtr\n"
       "COM2   2F8h  sim           PYX_COM2=SIM\n"
       "COM3     0h  none          PYX_COM3 not set (others are)\n"
       "COM4     0h  none          PYX_COM4 not set (others are)\n"},
      // As the port report and the Workout see it: a device that is not there has no address.
      {"a device that is not there", [](SysfsFixture&) {},
       {{"PYX_COM2", "/dev/pyx-no-such-device"}}, false,
       "COM1     0h  none          PYX_COM1 not set (others are)\n"
       "COM2     0h  /dev/pyx-no-such-device  PYX_COM2=/dev/pyx-no-such-device, no such device\n"
       "COM3     0h  none          PYX_COM3 not set (others are)\n"
       "COM4     0h  none          PYX_COM4 not set (others are)\n"},
      {"--simulate, over everything", [](SysfsFixture& sysfs) { sysfs.AddUart("ttyS1", "0x2F8"); },
       {{"PYX_COM2", "/dev/pts/7"}}, true,
       "COM1   3F8h  sim           --simulate\n"
       "COM2   2F8h  sim           --simulate\n"
       "COM3   3E8h  sim           --simulate\n"
       "COM4   2E8h  sim           --simulate\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SysfsFixture sysfs;
    c.make(sysfs);
    ComBindingSources sources = sysfs.Sources(c.variables);
    sources.simulate = c.simulate;
    // Makes the listing look for the nodes that AddTty wrote, not for those in the machine's /dev.
    sources.deviceFolder = sysfs.path("dev");
    std::string expected = c.list;
    // Goes on until no "$DEV" is left, so the folder's own name must not contain it. A name longer
    // than twelve characters is followed by two spaces, whatever its length, so the expanded paths
    // do not upset the columns.
    for (size_t at; (at = expected.find("$DEV")) != std::string::npos;)
      expected.replace(at, 4, sources.deviceFolder);
    EXPECT_EQ(ListComSlots(sources), expected);
  }
}

}  // namespace
}  // namespace pyx
