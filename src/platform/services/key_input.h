#pragma once
// Where keys come from: the terminal's decoder, or a script in tests.

#include <cstdint>
#include <optional>

#include "platform/services/keys.h"

namespace pyx {

class KeyInput {
 public:
  virtual ~KeyInput() = default;
  // The next key; with wait false it never blocks, with wait true it blocks until one comes.
  virtual std::optional<PcKey> Read(bool wait) = 0;
  // Blocks until a key comes or the deadline (on the platform's monotonic clock) has come, in
  // one wait: the key, or nullopt at the deadline. A deadline already past makes it a poll.
  virtual std::optional<PcKey> ReadUntil(int64_t deadlineNs) = 0;
};

}  // namespace pyx
