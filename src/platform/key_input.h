#pragma once
// Where keys come from: the terminal's decoder, or a script in tests.

#include <optional>

#include "platform/keys.h"

namespace pyx {

class KeyInput {
 public:
  virtual ~KeyInput() = default;
  // The next key; with wait false it never blocks, with wait true it blocks until one comes.
  virtual std::optional<PcKey> Read(bool wait) = 0;
};

}  // namespace pyx
