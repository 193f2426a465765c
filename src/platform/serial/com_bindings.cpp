/*
 * Decides which line each of the four COM slots stands for and answers questions about the result.
 * BindComSlots goes one of three ways: four sim lines when simulating, the variables' values when
 * any is set, or else a search of sysfs. The search gathers the kernel's consoles first, since
 * they must be known before a port is given a slot. It then puts UARTs in the slots of their
 * standard addresses and fills the free slots with the remaining UARTs, then with USB adapters.
 */
#include "platform/serial/com_bindings.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/serial/sim_device.h"
#include "platform/services/escaped_text.h"
#include "platform/services/port_addresses.h"

namespace pyx {
namespace {

namespace fs = std::filesystem;

// Text of nothing but white space gives an empty string, which FromVariables takes as an unbound
// slot and Number refuses.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// None when the file cannot be opened; callers take that as nothing known and go on.
std::optional<std::string> ReadText(const fs::path& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// sysfs ends a value with a newline. Left in place it would make Number refuse the text and the
// comparison with "Y" fail.
std::optional<std::string> Attribute(const fs::path& port, const char* name) {
  std::optional<std::string> text = ReadText(port / name);
  if (!text) return std::nullopt;
  return Trimmed(*text);
}

// A whole number as sysfs and the kernel command line write it: decimal, or hex after 0x.
std::optional<unsigned long> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // strtoul tells of an overflow through errno and does not clear it on success, so an old error
  // would otherwise count against this number.
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  // The whole text must be used up: "12x" leaves end at the x and is refused. A minus sign is
  // refused too, because strtoul would accept it and wrap the value round.
  if (errno != 0 || *end != '\0' || text[0] == '-') return std::nullopt;
  return value;
}

// Split into prefix and number so that ports sort in their numeric order; name() puts the two
// together again.
struct TtyName {
  std::string prefix;
  unsigned long number = 0;
  std::string name() const { return prefix + std::to_string(number); }
  // By prefix, then by number as a number: ttyUSB2 before ttyUSB10.
  bool operator<(const TtyName& other) const {
    return prefix != other.prefix ? prefix < other.prefix : number < other.number;
  }
};

std::vector<TtyName> TtysNamed(const fs::path& classTty, const std::string& prefix) {
  std::vector<TtyName> found;
  // Given an error code, the iterator of a folder that cannot be opened is empty instead of
  // throwing, so the result is then no ports.
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(classTty, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::optional<unsigned long> number = Number(digits);
    // Writing the number back must give the same digits. "010" would be read as octal 8 and fails
    // here, so name() rebuilds exactly the entry that was found.
    if (number && std::to_string(*number) == digits) found.push_back({prefix, *number});
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The consoles the kernel writes to. A console port is never driven: on many machines it is
// the machine's own terminal.
struct Consoles {
  std::set<std::string> names;           // ttyS0, ttyUSB0, ...
  std::set<unsigned long> addresses;     // console=uart8250,io,0x3f8 and the like

  void AddName(std::string name) {
    // Names are kept without the folder, as sysfs lists them, so that IsConsolePort can look them
    // up directly.
    if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
    if (!name.empty()) names.insert(name);
  }
  // console=ttyS0,115200n8 names a port; console=uart[8250],io|mmio...,<address>[,options]
  // and earlycon=... of the same form give its address; earlyprintk=serial,ttyS0 or
  // earlyprintk=serial,0x3f8 either.
  void AddCommandLineValue(const std::string& value) {
    std::vector<std::string> parts;
    std::stringstream stream(value);
    for (std::string part; std::getline(stream, part, ',');) parts.push_back(part);
    // An empty value, as in a bare "console=", splits into no parts, and parts[0] below needs one.
    if (parts.empty()) return;
    const bool byAddress = parts[0].rfind("uart", 0) == 0;
    if (byAddress || parts[0] == "serial") {
      // Index of the part that holds the address or name. For uart8250,io,0x3f8 part 1 is "io", so
      // the index moves on to 2; for serial,ttyS0 it stays at 1.
      size_t index = 1;
      if (byAddress && index < parts.size() && parts[index].rfind("0x", 0) != 0)
        ++index;  // io, mmio, mmio32...
      if (index >= parts.size()) return;
      // "0x3f8" is a number and goes to the addresses; "ttyS0" is not and goes to the names.
      if (std::optional<unsigned long> address = Number(parts[index])) {
        addresses.insert(*address);
      } else {
        AddName(parts[index]);
      }
      return;
    }
    AddName(parts[0]);
  }
};

// Both sources add to the same sets, so a port found in either counts as a console. A source that
// cannot be read adds nothing.
Consoles FindConsoles(const ComBindingSources& sources) {
  Consoles consoles;
  if (std::optional<std::string> active =
          ReadText(fs::path(sources.sysfsRoot) / "class/tty/console/active")) {
    std::istringstream words(*active);
    for (std::string name; words >> name;) consoles.AddName(name);
  }
  if (std::optional<std::string> cmdline = ReadText(sources.procCmdline)) {
    std::istringstream words(*cmdline);
    for (std::string word; words >> word;) {
      for (const char* key : {"console=", "earlycon=", "earlyprintk="}) {
        const std::string prefix = key;
        if (word.rfind(prefix, 0) == 0) consoles.AddCommandLineValue(word.substr(prefix.size()));
      }
    }
  }
  return consoles;
}

// A port is a console by its name, by its own console attribute, or by an I/O port or memory
// address that the command line gave.
bool IsConsolePort(const fs::path& port, const std::string& name, const Consoles& consoles) {
  if (consoles.names.count(name)) return true;
  if (Attribute(port, "console").value_or("") == "Y") return true;
  for (const char* addressAttribute : {"port", "iomem_base"}) {
    std::optional<unsigned long> address = Number(Attribute(port, addressAttribute).value_or(""));
    // An address of 0 names no place, so it does not make a port a console.
    if (address && *address != 0 && consoles.addresses.count(*address)) return true;
  }
  return false;
}

ComSlot DeviceSlot(const ComBindingSources& sources, const std::string& name, uint16_t base) {
  return ComSlot{ComSlot::Kind::Device, sources.deviceFolder + "/" + name, base};
}

// "sim" and "none" in any case: a device path is never one word like these, and SIM taken as
// a path would only fail later as a device that is not there. ASCII's case only, whatever the
// locale (in a Turkish one the lower case of I is not i).
bool IsKeyword(const std::string& value, std::string_view keyword) {
  return value.size() == keyword.size() &&
         std::equal(value.begin(), value.end(), keyword.begin(), [](char a, char b) {
           // The value alone is folded to lower case, so the keyword has to be passed in lower
           // case.
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// sim:DEVICE, "sim:" in any case: the description, checked, or the refusal that names the variable.
std::optional<std::string> SimDeviceDescription(size_t slot, const std::string& value) {
  // None means that the value has another form, and FromVariables goes on to its other cases; a
  // plain "sim" is too short and ends here. "SIM:cts=rts+120us" gives "cts=rts+120us".
  if (value.size() < 4 || !IsKeyword(value.substr(0, 4), "sim:")) return std::nullopt;
  const std::string description = value.substr(4);
  const SimDeviceParse parsed = ParseSimDevice(description);
  if (!parsed.device) {
    const std::string variable = kComVariables[slot];
    throw BadComBinding(Escaped(variable + "=" + value + ": " + parsed.problem + "; write it as " +
                                variable + "=sim:cts=rts+120us or " + variable +
                                "=sim:cts=!rts+35us/80us"));
  }
  return description;
}

ComBindings FromVariables(const std::array<std::optional<std::string>, 4>& values) {
  ComBindings bindings;
  for (size_t slot = 0; slot < 4; ++slot) {
    const std::string value = Trimmed(values[slot].value_or(""));
    // A slot skipped here keeps kind None and base address 0.
    if (value.empty() || IsKeyword(value, "none")) continue;
    if (std::optional<std::string> description = SimDeviceDescription(slot, value)) {
      bindings.slots[slot] =
          ComSlot{ComSlot::Kind::Sim, {}, kStandardBaseAddresses[slot], std::move(*description)};
    } else if (IsKeyword(value, "sim")) {
      bindings.slots[slot] = ComSlot{ComSlot::Kind::Sim, {}, kStandardBaseAddresses[slot]};
    } else {
      // The path is taken as given, without a look at whether it exists; PresentBaseAddress does
      // that later.
      bindings.slots[slot] = ComSlot{ComSlot::Kind::Device, value, kStandardBaseAddresses[slot]};
    }
  }
  return bindings;
}

ComBindings Discover(const ComBindingSources& sources) {
  ComBindings bindings;
  const fs::path classTty = fs::path(sources.sysfsRoot) / "class/tty";
  const Consoles consoles = FindConsoles(sources);
  // The slot of a console UART at its standard address stays empty: another port there would
  // show the console's own address in the table.
  std::array<bool, 4> consoleSlot{};
  // A slot can be unbound and still not free, when a console holds its standard address.
  auto isFree = [&](size_t slot) {
    return bindings.slots[slot].kind == ComSlot::Kind::None && !consoleSlot[slot];
  };
  auto addressInUse = [&](unsigned long address) {
    return std::any_of(bindings.slots.begin(), bindings.slots.end(),
                       [&](const ComSlot& slot) { return slot.baseAddress == address; });
  };

  struct Uart {
    std::string name;
    unsigned long address;
  };
  // UARTs that did not get a slot by address, in the order of their numbers; they wait until each
  // UART has had its chance at its standard slot.
  std::vector<Uart> otherUarts;
  for (const TtyName& tty : TtysNamed(classTty, "ttyS")) {
    const std::string name = tty.name();
    const fs::path port = classTty / name;
    std::optional<unsigned long> type = Number(Attribute(port, "type").value_or(""));
    if (!type || *type == 0) continue;  // type 0: a placeholder with no UART behind it
    // A missing or unreadable address becomes 0, which is no standard address, so the port joins
    // otherUarts.
    const unsigned long address = Number(Attribute(port, "port").value_or("")).value_or(0);
    auto standard = std::find(kStandardBaseAddresses.begin(), kStandardBaseAddresses.end(), address);
    // This is 4, past the last slot, when the address is not a standard one, so both uses below
    // test standard first.
    const size_t slot = standard - kStandardBaseAddresses.begin();
    if (IsConsolePort(port, name, consoles)) {
      if (standard != kStandardBaseAddresses.end()) consoleSlot[slot] = true;
      continue;
    }
    if (standard != kStandardBaseAddresses.end() && isFree(slot)) {
      bindings.slots[slot] = DeviceSlot(sources, name, static_cast<uint16_t>(address));
    } else {
      otherUarts.push_back({name, address});
    }
  }

  std::vector<std::string> usbAdapters;
  std::vector<TtyName> usbNames = TtysNamed(classTty, "ttyACM");
  std::vector<TtyName> usbSerial = TtysNamed(classTty, "ttyUSB");
  usbNames.insert(usbNames.end(), usbSerial.begin(), usbSerial.end());
  // ttyACM ports come before ttyUSB ones, each kind in numeric order, so the same set of adapters
  // gets the same slots whatever order the folder lists them in.
  std::sort(usbNames.begin(), usbNames.end());
  for (const TtyName& tty : usbNames) {
    if (!IsConsolePort(classTty / tty.name(), tty.name(), consoles)) usbAdapters.push_back(tty.name());
  }

  // With COM1 taken, one UART left over and one USB adapter, COM2 gets the UART, COM3 the adapter,
  // and COM4 stays unbound.
  size_t nextUart = 0, nextUsb = 0;
  for (size_t slot = 0; slot < 4; ++slot) {
    if (!isFree(slot)) continue;
    if (nextUart < otherUarts.size()) {
      const Uart& uart = otherUarts[nextUart++];
      // An address the table cannot hold, or one a port already shows, would make two slots
      // one; the slot's standard address stands in for it.
      const bool ownAddress = FitsBiosTable(uart.address) && !addressInUse(uart.address);
      bindings.slots[slot] = DeviceSlot(
          sources, uart.name,
          ownAddress ? static_cast<uint16_t>(uart.address) : kStandardBaseAddresses[slot]);
    } else if (nextUsb < usbAdapters.size()) {
      bindings.slots[slot] = DeviceSlot(sources, usbAdapters[nextUsb++], kStandardBaseAddresses[slot]);
    }
  }
  return bindings;
}

}  // namespace

// Goes by the binding alone: a device whose path is gone still shows its address here, unlike in
// PresentBaseAddress.
std::array<uint16_t, 4> BoundBaseAddresses(const ComBindings& bindings) {
  std::array<uint16_t, 4> bases{};
  for (size_t slot = 0; slot < bases.size(); ++slot) {
    const ComSlot& bound = bindings.slots[slot];
    if (bound.kind != ComSlot::Kind::None) bases[slot] = bound.baseAddress;
  }
  return bases;
}

// The inverse of FromVariables: the "sim:" that was cut off the description is put back in front
// of it.
std::string BindingValue(const ComSlot& slot) {
  switch (slot.kind) {
    case ComSlot::Kind::Sim: return slot.simDevice.empty() ? "sim" : "sim:" + slot.simDevice;
    case ComSlot::Kind::Device: return slot.devicePath;
    case ComSlot::Kind::None: break;
  }
  return "none";
}

uint16_t PresentBaseAddress(const ComSlot& slot) {
  switch (slot.kind) {
    case ComSlot::Kind::None: return 0;
    case ComSlot::Kind::Sim: return slot.baseAddress;
    case ComSlot::Kind::Device:
      // Tests that the path exists, not that the user may open it, and does not open the port.
      return access(slot.devicePath.c_str(), F_OK) == 0 ? slot.baseAddress : 0;
  }
  return 0;
}

ComBindings BindComSlots(const ComBindingSources& sources) {
  ComBindings bindings;
  // Simulation comes before the variables, which are not even read then.
  if (sources.simulate) {
    for (size_t slot = 0; slot < 4; ++slot)
      bindings.slots[slot] = ComSlot{ComSlot::Kind::Sim, {}, kStandardBaseAddresses[slot]};
    return bindings;
  }
  std::array<std::optional<std::string>, 4> values;
  bool anySet = false;
  for (size_t slot = 0; slot < 4; ++slot) {
    values[slot] = sources.environment.get(kComVariables[slot]);
    // One variable with a value, even "none", turns discovery off for all four slots; those
    // without a value then stay unbound.
    anySet = anySet || values[slot].has_value();
  }
  return anySet ? FromVariables(values) : Discover(sources);
}

}  // namespace pyx
