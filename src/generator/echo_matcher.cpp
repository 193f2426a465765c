/*
 * Pairs changes seen on the input with the output edges that made them, and counts the rest as
 * lost or extra. Edges and changes wait in two queues, because a change is normally judged only
 * once no later edge could have caused it. Finish comes last and counts the edges still unanswered
 * as lost.
 */
#include "generator/echo_matcher.h"

namespace pyx::generator {

EchoMatcher::EchoMatcher(bool inverted, bool inputHighBefore)
    : inverted_(inverted), outputHigh_(inputHighBefore != inverted), inputHigh_(inputHighBefore) {}

void EchoMatcher::AddEdge(const OutputEdge& edge) {
  latestWriteStartNs_ = std::max(latestWriteStartNs_, edge.writeStartNs);
  if (edge.high != outputHigh_) {
    outputHigh_ = edge.high;
    unpaired_.push_back({edge, edges_++});
    if (unpaired_.size() > kMostWaiting) {
      statistics_.Lost(unpaired_.front().output.high);
      unpaired_.pop_front();
    }
  }
  PairWaitingChanges(false);
}

void EchoMatcher::AddChange(const InputStep& change) {
  changes_.push_back(change);
  PairWaitingChanges(false);
}

void EchoMatcher::EdgesComplete() {
  edgesComplete_ = true;
  PairWaitingChanges(true);
}

void EchoMatcher::Finish() {
  EdgesComplete();
  for (const Edge& edge : unpaired_) statistics_.Lost(edge.output.high);
  unpaired_.clear();
}

void EchoMatcher::PairWaitingChanges(bool all) {
  // An edge written up to the change's own time may be its cause, so the change waits for a
  // strictly later write, the end of the edges or a full queue.
  while (!changes_.empty() &&
         (all || edgesComplete_ || changes_.front().timeNs < latestWriteStartNs_ ||
          changes_.size() > kMostWaiting)) {
    const InputStep change = changes_.front();
    changes_.pop_front();
    Pair(change);
  }
}

void EchoMatcher::Pair(const InputStep& change) {
  const bool changed = change.high != inputHigh_;
  inputHigh_ = change.high;
  if (!changed) {
    // Went and came back between two reads: nothing an edge made.
    statistics_.Extra(change.transitions);
    return;
  }
  if (change.transitions > 1) statistics_.Extra(change.transitions - 1);  // a bounce
  const bool answersRise = change.high != inverted_;
  // The latest fitting edge wins: after a rise at 0, a fall at 10 and a rise at 20, a non-inverted
  // high at 25 answers the last, and the other two are lost.
  auto match = unpaired_.end();
  for (auto edge = unpaired_.begin(); edge != unpaired_.end(); ++edge) {
    if (edge->output.writeStartNs > change.timeNs) break;
    if (edge->output.high == answersRise) match = edge;
  }
  if (match == unpaired_.end()) {
    statistics_.Extra(1);
    return;
  }
  for (auto edge = unpaired_.begin(); edge != match; ++edge) statistics_.Lost(edge->output.high);
  const Edge paired = *match;
  unpaired_.erase(unpaired_.begin(), match + 1);
  const int64_t delayNs = change.timeNs - paired.output.writeReturnNs;
  const int64_t writeNs = paired.output.writeReturnNs - paired.output.writeStartNs;
  statistics_.Echo(answersRise, delayNs, change.uncertaintyNs + writeNs);
  // The level between two edges that both came back: high after a rising one.
  if (anyPaired_ && pairedNumber_ + 1 == paired.number)
    statistics_.WidthChange(!answersRise, delayNs - pairedDelayNs_);
  anyPaired_ = true;
  // Consecutive numbers prove that no edge was lost in between, without which the two delays give
  // no width.
  pairedNumber_ = paired.number;
  pairedDelayNs_ = delayNs;
}

}  // namespace pyx::generator
