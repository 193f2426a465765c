#pragma once
// A device under test on a simulated line, as PYX_COMn=sim:DEVICE describes it: which inputs it
// drives, from which output, how late, and the faults it has.
//
//   sim:cts=rts+120us             CTS follows RTS 120 µs later
//   sim:cts=!rts+35us/80us        inverted: 35 µs after RTS rises, 80 µs after it falls
//   sim:cts=rts+120us,dsr=!dtr    two inputs; DSR the inverse of DTR at once
//   sim:cts=rts+1ms,lose=3,bounce=20us
//
// Items are separated by commas. An input item is IN=[!]OUT[+RISE[/FALL]]: IN one of cts dsr
// dcd ri, OUT one of rts dtr, ! inverts, RISE the delay after the output's rising edge and FALL
// after its falling edge (FALL is RISE when left out; no delay is 0). Durations carry a unit
// (ns, us or µs, ms, s), 0 alone needs none. lose=N: the Nth, 2Nth ... change of each followed
// output is missed by the input that follows it (it keeps its level). bounce=D: every change
// the device passes on goes back D later and comes again D after that. Keywords in ASCII in
// any case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/modem_inputs.h"

namespace pyx {

enum class ModemOutput : uint8_t { Dtr, Rts };

// One input the device drives.
struct SimInputRule {
  ModemInput input = ModemInput::Cts;
  ModemOutput follows = ModemOutput::Rts;
  bool inverted = false;
  int64_t riseDelayNs = 0;  // after the output rises
  int64_t fallDelayNs = 0;  // after the output falls
  bool operator==(const SimInputRule&) const = default;
};

struct SimDevice {
  std::vector<SimInputRule> inputs;  // at most one rule an input, in the order written
  uint32_t loseEvery = 0;            // 0: loses nothing
  int64_t bounceNs = 0;              // 0: no bounce
  bool operator==(const SimDevice&) const = default;
};

// The longest delay or bounce a description may give, so that times never overflow.
inline constexpr int64_t kSimLongestDelayNs = int64_t{3600} * 1'000'000'000;

struct SimDeviceParse {
  std::optional<SimDevice> device;
  // When device is empty: what is wrong, naming the bad part ("\"rtz\" is not an output ...").
  std::string problem;
};

// The DEVICE of sim:DEVICE, the "sim:" already taken off.
SimDeviceParse ParseSimDevice(std::string_view description);

}  // namespace pyx
