#pragma once
// The error code a step raises, or none when it ends normally.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/services/error_code.h"

namespace pyx::test {

inline std::optional<int16_t> CodeOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const ErrorCode& failure) {
    return failure.code();
  }
  return std::nullopt;
}

}  // namespace pyx::test
