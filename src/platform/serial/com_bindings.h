#pragma once
// Which line each of the PC's four COM slots stands for on Linux.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/posix/environment.h"

namespace pyx {

inline constexpr std::array<uint16_t, 4> kStandardBaseAddresses = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
// The variables that bind the slots, COM1 first.
inline constexpr std::array<const char*, 4> kComVariables = {"PYX_COM1", "PYX_COM2", "PYX_COM3",
                                                              "PYX_COM4"};

struct ComSlot {
  enum class Kind { None, Sim, Device };
  ComSlot() = default;
  ComSlot(Kind kind, std::string devicePath, uint16_t baseAddress, std::string simDevice = {})
      : kind(kind),
        devicePath(std::move(devicePath)),
        baseAddress(baseAddress),
        simDevice(std::move(simDevice)) {}
  Kind kind = Kind::None;
  std::string devicePath;    // for a device line
  uint16_t baseAddress = 0;  // what the BIOS table shows for the slot; 0 when unbound
  // For a sim line with a device under test on it: the DEVICE of PYX_COMn=sim:DEVICE as given
  // (platform/serial/sim_device.h), checked already; empty for a plain sim line.
  std::string simDevice;
  bool operator==(const ComSlot&) const = default;
};

// A PYX_COMn whose value cannot be used (a sim:DEVICE that does not parse): what() is one line
// naming the variable, the bad part and an example, for the program to say as it refuses to
// start.
class BadComBinding : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ComBindings {
  std::array<ComSlot, 4> slots;  // COM1 first
};

struct ComBindingSources {
  bool simulate = false;                // --simulate: all four slots are sim lines
  std::string sysfsRoot = "/sys";       // tests point this at a fixture folder
  std::string procCmdline = "/proc/cmdline";
  std::string deviceFolder = "/dev";    // where a discovered port's device node is
  // PYX_COM1..PYX_COM4: the programs give their own; none is set in an empty one.
  Environment environment = Environment::InMemory();
};

// The slot's base address as the BIOS table shows it now: a bound device counts as there only
// while its path exists (looked at on every call, so every start-up sees the ports as they are
// then); 0 for no port. The port report, the Workout and pyx --ports all go by this.
uint16_t PresentBaseAddress(const ComSlot& slot);

// Each slot's base address, COM1 first, 0 where no line is bound: the slots whose modem
// control register a port write or the parameter file can name.
std::array<uint16_t, 4> BoundBaseAddresses(const ComBindings& bindings);

// From PYX_COM1..PYX_COM4 when any is set, otherwise from discovery in sysfs. Discovery reads
// attributes only and never opens a port: every open raises DTR and RTS. Raises BadComBinding
// for a device description that does not parse.
ComBindings BindComSlots(const ComBindingSources& sources);

// The value that binds the slot as it is bound: "sim", "sim:DEVICE", a device path or "none";
// what a program handed over to is given so that it binds the slot the same way.
std::string BindingValue(const ComSlot& slot);

}  // namespace pyx
