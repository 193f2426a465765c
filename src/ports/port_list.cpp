#include "ports/port_list.h"

#include <cstdio>
#include <optional>

#include "platform/services/escaped_text.h"

namespace pyx {
namespace {

std::string Line(const ComSlot& slot) {
  switch (slot.kind) {
    case ComSlot::Kind::Sim:
    case ComSlot::Kind::Device: return Escaped(BindingValue(slot));
    case ComSlot::Kind::None: break;
  }
  return "none";
}

// The same order of sources as BindComSlots: --simulate, then the variables, then sysfs.
std::string HowBound(const ComBindingSources& sources, size_t slot, const ComSlot& bound,
                     bool anyVariable) {
  if (sources.simulate) return "--simulate";
  if (anyVariable) {
    const std::optional<std::string> value = sources.environment.get(kComVariables[slot]);
    if (!value) return std::string(kComVariables[slot]) + " not set (others are)";
    return std::string(kComVariables[slot]) + "=" + Escaped(*value);
  }
  return bound.kind == ComSlot::Kind::None ? "no port found in sysfs" : "found in sysfs";
}

// A bound device whose path is not there has no address in the table, as the port report says.
std::string Presence(const ComSlot& slot) {
  return slot.kind == ComSlot::Kind::Device && PresentBaseAddress(slot) == 0 ? ", no such device"
                                                                             : "";
}

}  // namespace

std::string ListComSlots(const ComBindingSources& sources) {
  const ComBindings bindings = BindComSlots(sources);
  bool anyVariable = false;
  for (const char* variable : kComVariables)
    anyVariable = anyVariable || sources.environment.get(variable).has_value();
  std::string list;
  for (size_t slot = 0; slot < bindings.slots.size(); ++slot) {
    const ComSlot& bound = bindings.slots[slot];
    // A path of any length: only the slot and its address go through a fixed buffer.
    char head[48];  // room for any slot number the compiler can imagine
    std::snprintf(head, sizeof head, "COM%zu  %4Xh  ", slot + 1, PresentBaseAddress(bound));
    std::string line = Line(bound);
    if (line.size() < 12) line.resize(12, ' ');
    list += head + line + "  " + HowBound(sources, slot, bound, anyVariable) + Presence(bound) + "\n";
  }
  return list;
}

}  // namespace pyx
