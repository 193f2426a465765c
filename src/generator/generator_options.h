#pragma once
// tocsa.com's command line: the pulse train, the output it is on, when to stop, whether to
// draw the screen, and what comes back on the line's inputs.

#include <cstdint>
#include <optional>
#include <string>

#include "generator/parameter_file_reader.h"
#include "generator/wave_line.h"
#include "platform/services/modem_inputs.h"

namespace pyx::generator {

struct GeneratorOptions {
  // --t1, --t2 and --port come together and stand in for the parameter file.
  std::optional<uint32_t> t1Us;
  std::optional<uint32_t> t2Us;
  std::optional<int> port;  // 1-4
  uint64_t periods = 0;     // --count; 0: no limit
  int64_t runLimitNs = 0;   // --seconds; 0: no limit
  WaveLine line = WaveLine::Rts;  // --line
  // --measure: the input whose changes are timed against the train's edges.
  std::optional<ModemInput> measure;
  bool loopback = false;    // --loopback: the UART's internal loop for the run
  bool noScreen = false;    // --no-screen, or --json
  bool json = false;
  bool help = false;
  bool version = false;
  bool any = false;         // anything on the command line at all

  bool describesTrain() const { return t1Us.has_value(); }
};

struct ParsedOptions {
  GeneratorOptions options;
  std::string refusal;  // one line saying what is wrong; empty when the line is fine
};

ParsedOptions ParseGeneratorOptions(int argc, char* const argv[]);

// The train of --t1, --t2 and --port on the slot as it is bound (slotBaseAddresses: COM1
// first, 0 where no line is bound); raises UnusableParameters for a slot with no line.
GeneratorParameters TrainFromOptions(const GeneratorOptions& options,
                                     const std::array<uint16_t, 4>& slotBaseAddresses);

// What --help prints.
std::string GeneratorHelp();

}  // namespace pyx::generator
