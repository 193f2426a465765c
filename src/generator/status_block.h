#pragma once
// tocsa.com's screen: the generator screen with the values it runs now, and below it, where
// pyx had its prompt, a live status block on rows 19 to 25, its last row saying what the
// system gave the timing thread (real-time, locked memory, CPUs).

#include <optional>

#include "generator/echo_figures.h"
#include "generator/edge_statistics.h"
#include "generator/pulse_engine.h"
#include "platform/pc/console.h"

namespace pyx::generator {

struct GeneratorView {
  int port = 0;
  EngineStatus engine;
  Percentiles lastSecond;  // edge errors
  uint64_t lateEdges = 0;
  uint64_t traceChangesLost = 0;  // changes the trace (PYX_TRACE) could not keep
  // --measure: what has come back on the input so far, on row 24 (under a warning, when
  // there is one, the warning shows); none without it.
  std::optional<EchoFigures> measurement = std::nullopt;
};

void DrawTocsaScreen(Console& console, const GeneratorView& view);
void DrawStatusBlock(Console& console, const GeneratorView& view);

}  // namespace pyx::generator
