#pragma once
// One timing engine on fakes, built from its half periods and options: a virtual clock, a line
// that records, a ring and a timing host. The engine touches the fakes only once it runs, so a
// test sets them up (a slow line, one CPU, no rights) after building the rig.

#include <cstdint>
#include <vector>

#include "engine_fakes.h"
#include "generator/edge_ring.h"
#include "generator/pulse_engine.h"

namespace pyx::generator::test {

class EngineRig {
 public:
  EngineRig(uint64_t t1Us, uint64_t t2Us, const EngineOptions& engineOptions = {})
      : EngineRig(nullptr, t1Us, t2Us, engineOptions) {}
  // The engine drives a line of the test's own, as the programs build it; the fake line is
  // left unused.
  EngineRig(ModemLine& drivenLine, uint64_t t1Us, uint64_t t2Us,
            const EngineOptions& engineOptions = {})
      : EngineRig(&drivenLine, t1Us, t2Us, engineOptions) {}

  // Runs the engine on this thread until Esc comes at stopNs, or the engine is told to stop by
  // a scripted event. Returns the fake line's changes before stopNs: the scheduled edges.
  std::vector<LineChange> RunUntil(int64_t stopNs) {
    clock.At(stopNs, [this] { engine.Stop(); });
    engine.Run();
    std::vector<LineChange> edges;
    for (const LineChange& change : line.changes)
      if (change.timeNs < stopNs) edges.push_back(change);
    return edges;
  }
  // What the trace and the screen are told, from the last drain on.
  std::vector<EdgeRecord> Records() {
    std::vector<EdgeRecord> records;
    ring.Drain([&](const EdgeRecord& record) { records.push_back(record); });
    return records;
  }
  // The pulses a counter behind the port sees: rises of RTS from the low level it starts at.
  uint64_t RtsRises() const {
    uint64_t rises = 0;
    bool high = false;
    for (const LineChange& change : line.changes) {
      if (change.rts && !high) ++rises;
      high = change.rts;
    }
    return rises;
  }

  FakeEdgeClock clock;
  FakeModemLine line{clock};
  EdgeRing ring;
  FakeTimingHost host;
  const EngineOptions options;  // as the engine was given them
  PulseEngine engine;

 private:
  EngineRig(ModemLine* drivenLine, uint64_t t1Us, uint64_t t2Us,
            const EngineOptions& engineOptions)
      : options(engineOptions),
        engine(drivenLine != nullptr ? *drivenLine : line, clock, ring, host, t1Us, t2Us,
               options) {}
};

}  // namespace pyx::generator::test
