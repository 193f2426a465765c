#pragma once
// The parameter file "file" as the generator takes it up: read through the POSIX adapter,
// decoded by the file's own module (pulse_train/parameter_file.h), and checked against the COM
// slots this run binds, with a refusal that says what to do.

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "pulse_train/parameter_file.h"
#include "platform/posix/environment.h"

namespace pyx::generator {

struct GeneratorParameters {
  uint16_t modemControlAddress = 0;
  int port = 0;  // 1-4: the COM slot whose base + 4 the address is
  uint32_t t1Us = 0;
  uint32_t t2Us = 0;
  bool operator==(const GeneratorParameters&) const = default;
};

// Why the generator cannot start, in one line: what is wrong and what to do about it.
class UnusableParameters : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The bytes of the parameter file (at most one more than a parameter file holds, so that a
// long one is told from a right one without reading a device or a pipe of that name forever):
// through the descriptor pyx handed over (kParameterFileHandOverVariable) when it is the file
// pyx wrote in folder, the one "file" names or one replaced since, else of "file" in folder.
std::vector<uint8_t> ReadParameterBytes(const std::string& folder,
                                        const Environment& environment);

// slotBaseAddresses: COM1 first, each slot's base address, 0 where no line is bound.
GeneratorParameters ParseParameters(std::span<const uint8_t> bytes,
                                    const std::array<uint16_t, 4>& slotBaseAddresses);

}  // namespace pyx::generator
