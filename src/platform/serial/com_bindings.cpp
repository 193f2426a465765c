#include "platform/serial/com_bindings.h"

namespace pyx {

ComBindings BindComSlots(const ComBindingSources& sources) {
  ComBindings bindings;
  if (sources.simulate) {
    for (int slot = 0; slot < 4; ++slot)
      bindings.slots[slot] = ComSlot{ComSlot::Kind::Sim, {}, kStandardBaseAddresses[slot]};
  }
  return bindings;
}

}  // namespace pyx
