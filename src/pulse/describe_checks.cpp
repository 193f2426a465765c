/*
 * Tests a description field by field in the form's order, so the topmost bad field is the one
 * named.
 */
#include "pulse/describe_checks.h"

#include <algorithm>

#include "pulse_train/parameter_file.h"

namespace pyx {
namespace {

bool IsTimeInRange(double microseconds) {
  return microseconds >= kShortestTimeUs && microseconds <= kLongestTimeUs;
}

}  // namespace

std::optional<FormField> FirstRefusedField(const PulseDescription& description, double port,
                                           const PortTable& portTable) {
  if (!IsTimeInRange(description.t1)) return FormField::PulseDuration;
  if (!IsTimeInRange(description.t2)) return FormField::InterPulseTime;
  // Negated so that NaN is refused too, and tested before rounding: 4.4 fails although it would
  // round to 4.
  if (!(port >= 1 && port <= 4)) return FormField::Port;
  if (portTable.entry(static_cast<int>(RoundHalfToEven(port))) == 0) return FormField::Port;
  return std::nullopt;
}

int WholePort(double port) {
  // Clamped before the cast, since converting an infinite double to int is undefined.
  return static_cast<int>(std::clamp(RoundHalfToEven(port), -1e9, 1e9));
}

}  // namespace pyx
