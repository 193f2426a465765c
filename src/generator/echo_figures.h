#pragma once
// What a measurement of the line's echoes comes to, as the summary and the screen show it:
// for rising and falling output edges apart, how many came back and how many did not and
// their delays; the changes that fit no edge; how the pulse widths came back; the resolution.

#include <cstdint>
#include <optional>

#include "platform/services/modem_inputs.h"

namespace pyx::generator {

// How the input answers the output: at the same level (follows) or the other (inverted);
// unknown while nothing has come back.
enum class Polarity : uint8_t { Unknown, Follows, Inverted };

inline const char* PolarityName(Polarity polarity) {
  switch (polarity) {
    case Polarity::Follows: return "follows";
    case Polarity::Inverted: return "inverted";
    case Polarity::Unknown: break;
  }
  return "unknown";
}

struct EdgeEchoFigures {
  uint64_t back = 0;  // output edges of this direction whose change came back
  uint64_t lost = 0;  // and those whose change did not
  // The delays from the output edge (its write's return) to the input's change; none while
  // nothing has come back. Negative where the change was seen before the write returned (a
  // UART's internal loop answers inside the write).
  std::optional<int64_t> p50Ns, p99Ns, maxNs;
};

struct EchoFigures {
  ModemInput input = ModemInput::Cts;
  Polarity polarity = Polarity::Unknown;
  EdgeEchoFigures rises;  // after a rising output edge
  EdgeEchoFigures falls;  // after a falling one
  // Changes that fit no output edge: a glitch or a bounce the driver counted, a change of the
  // input with no edge of the output before it that could have made it.
  uint64_t extra = 0;
  // Medians of how much longer the output's high time (and its low time) came back on the
  // input: the next edge's delay less this one's, over pairs of edges that both came back.
  // For an inverting device the output's high time comes back as the input's low time.
  std::optional<int64_t> highChangeNs, lowChangeNs;
  // How far the delays can be trusted: the 99th percentile over the changes used of how much
  // earlier each change may have happened than its stamp, and how long its edge's write took
  // (the line changed somewhere in it); at least the clock's own resolution and the step the
  // delays are kept to (0.2 % of the median). While nothing has come back, the best the line
  // could give: its report interval and its writes' width; none before the first edge.
  std::optional<int64_t> resolutionNs;
  // Output edges written whose echo is still awaited: lost, unless it comes.
  uint64_t waiting = 0;

  uint64_t back() const { return rises.back + falls.back; }
  uint64_t lost() const { return rises.lost + falls.lost; }
};

}  // namespace pyx::generator
