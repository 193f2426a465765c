#pragma once
// A serial line's four modem status inputs (CTS, DSR, DCD, RI) and the watch that waits for
// them to change: what a device under test sends back on the connector's input pins.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace pyx {

enum class ModemInput : uint8_t { Cts = 0, Dsr = 1, Dcd = 2, Ri = 3 };
inline constexpr std::array<const char*, 4> kModemInputNames = {"cts", "dsr", "dcd", "ri"};

inline const char* NameOf(ModemInput input) {
  return kModemInputNames.at(static_cast<size_t>(input));
}
// "cts", "dsr", "dcd" or "ri", in lower case as the options and the device descriptions write them.
inline std::optional<ModemInput> ModemInputNamed(std::string_view name) {
  for (size_t i = 0; i < kModemInputNames.size(); ++i)
    if (name == kModemInputNames[i]) return static_cast<ModemInput>(i);
  return std::nullopt;
}

// The four levels, indexed by ModemInput; true is the asserted (+12 V) level.
struct InputLevels {
  std::array<bool, 4> high{};
  bool operator[](ModemInput input) const { return high[static_cast<size_t>(input)]; }
  bool operator==(const InputLevels&) const = default;
};

struct InputChange {
  // On the monotonic clock: when the change was seen (a device: its wait returned) or made (a
  // simulated device, which knows).
  int64_t timeNs = 0;
  // How much earlier than timeNs the change may have happened: the width of the stamp itself
  // (the wait's return to the levels' read) and the path's report interval where it has one.
  int64_t uncertaintyNs = 0;
  InputLevels levels;  // all four, after the change
  // Changes of each input since the previous InputChange as the driver counted them: 1 for an
  // input that changed once, 2 or more for a change and back the levels could not show (a
  // glitch, a bounce), 0 for one that did not change.
  std::array<uint32_t, 4> transitions{};
};

// Raised by WatchInputs when the line's driver cannot wait for changes of its inputs; nothing
// on the line has been changed by then.
class InputsUnwatchable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Waits for the inputs of one line, on a thread of its own (never the one that sets the line).
class InputWatch {
 public:
  virtual ~InputWatch() = default;
  // The levels now, before the first wait.
  virtual InputLevels Levels() = 0;
  // Blocks until an input changes, or until Interrupt (then nullopt). Raises the line's
  // ErrorCode when the device fails.
  virtual std::optional<InputChange> WaitForChange() = 0;
  // From any other thread: the wait in progress, or the next one, returns nullopt soon.
  virtual void Interrupt() = 0;
  // How often the path reports the inputs at best (a USB adapter's latency timer, a CDC-ACM
  // notification endpoint's interval), when it is known; 0 for a path that reports each change
  // as it comes (a UART's modem-status interrupt) or one not known.
  virtual int64_t reportIntervalNs() const { return 0; }
};

}  // namespace pyx
