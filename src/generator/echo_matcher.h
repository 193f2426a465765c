#pragma once
// Pairs each change of the measured input with the output edge that made it, under one
// account of the device: it follows the output, or inverts it.
//
// The rule: a change pairs with the latest edge not yet paired whose direction it answers
// (a rise of the input answers a rising edge when the device follows, a falling one when it
// inverts) and whose write had begun by the change; every edge before that one that is still
// unpaired did not come back, since a device answers its edges in their order. A change with
// no such edge is extra, and so are the further transitions of a bounce the driver counted
// (and all of those of a glitch that left the level as it was). Edges still unpaired when the
// wait for the last echoes is over did not come back.
//
// A delay longer than a half period still pairs right: the edge written in between is of the
// other direction, and the account whose first and last edges fit is the one taken. A delay
// longer than a whole period pairs with the later edge of its direction and reads as the delay
// less a period, the first edges lost: a square wave answered so late cannot be told from one
// answered a period sooner.
//
// An edge is a change of the output's level: an edge written at the level the line has (the
// final write after a falling edge, the write after a stall or a reversal) is none. The
// output's level before the first edge is taken from the input's before it, as this account
// of the device says it must have been.

#include <cstdint>
#include <deque>

#include "generator/echo_statistics.h"

namespace pyx::generator {

struct OutputEdge {
  int64_t writeStartNs = 0;
  int64_t writeReturnNs = 0;  // the line had changed by then: the delays are from here
  bool high = false;          // the output's level after it
};

// One change of the measured input, as the watch saw it.
struct InputStep {
  int64_t timeNs = 0;
  int64_t uncertaintyNs = 0;
  bool high = false;         // the level after it
  uint32_t transitions = 1;  // as the driver counted them since the last change
};

class EchoMatcher {
 public:
  // inverted: the account in which the device inverts the output. inputHighBefore: the
  // input's level before the first change.
  EchoMatcher(bool inverted, bool inputHighBefore);

  // Both in their order; either may come first. A change is paired only once an edge written
  // after it is known, or EdgesComplete says there will be no more, so that an edge that
  // came before it but was handed over later is never passed over.
  void AddEdge(const OutputEdge& edge);
  void AddChange(const InputStep& change);
  void EdgesComplete();
  // The wait for the last echoes is over: every change pairs now, and every edge still
  // unpaired did not come back.
  void Finish();

  const EchoStatistics& statistics() const { return statistics_; }
  // Output edges waiting for their echo, and changes waiting for the edges after them.
  size_t edgesWaiting() const { return unpaired_.size(); }
  size_t changesWaiting() const { return changes_.size(); }

  // Beyond this many edges waiting, the oldest is counted lost at once, and beyond this many
  // changes waiting the oldest is paired with the edges known: the memory stays bounded when
  // nothing comes back at all, or the input changes while the output is paused.
  static constexpr size_t kMostWaiting = size_t{1} << 16;

 private:
  struct Edge {
    OutputEdge output;
    uint64_t number;  // among the edges, from 0
  };
  void Pair(const InputStep& change);
  void PairWaitingChanges(bool all);

  const bool inverted_;
  EchoStatistics statistics_;
  bool outputHigh_;
  bool inputHigh_;
  bool edgesComplete_ = false;
  int64_t latestWriteStartNs_ = INT64_MIN;  // of every write, edge or not
  uint64_t edges_ = 0;
  std::deque<Edge> unpaired_;
  std::deque<InputStep> changes_;
  // The latest edge that came back, for the widths.
  bool anyPaired_ = false;
  uint64_t pairedNumber_ = 0;
  int64_t pairedDelayNs_ = 0;
};

}  // namespace pyx::generator
