/*
 * Feeds each output edge and input change to two echo matchers, one assuming the input follows the
 * output and one assuming it inverts it. Edges and changes come first, then EdgesComplete, then
 * Finish. Questions can be asked at any point, and most are answered from whichever matcher fits
 * better at that moment.
 */
#include "generator/input_measurement.h"

#include <algorithm>

namespace pyx::generator {

OutputEdge OutputEdgeOf(const EdgeRecord& record, WaveLine line) {
  return OutputEdge{record.writeStartNs, record.writeReturnNs,
                    line == WaveLine::Dtr ? record.dtr : record.rts};
}

InputMeasurement::InputMeasurement(ModemInput input, const InputLevels& levelsBefore,
                                   int64_t clockResolutionNs, WaveLine line,
                                   int64_t reportIntervalNs)
    : input_(input),
      clockResolutionNs_(clockResolutionNs),
      line_(line),
      reportIntervalNs_(reportIntervalNs),
      follows_(false, levelsBefore[input]),
      inverted_(true, levelsBefore[input]) {}

void InputMeasurement::AddEdge(const EdgeRecord& record) {
  const OutputEdge edge = OutputEdgeOf(record, line_);
  // Every record's write time counts here, even when the write left the level as it was.
  writes_.Add(edge.writeReturnNs - edge.writeStartNs);
  follows_.AddEdge(edge);
  inverted_.AddEdge(edge);
}

// Nothing is filtered here: a change of another input reaches the matchers too, with this input's
// level and transition count.
void InputMeasurement::AddChange(const InputChange& change) {
  const auto index = static_cast<size_t>(input_);
  const InputStep step{change.timeNs, change.uncertaintyNs, change.levels[input_],
                       change.transitions[index]};
  follows_.AddChange(step);
  inverted_.AddChange(step);
}

void InputMeasurement::EdgesComplete() {
  follows_.EdgesComplete();
  inverted_.EdgesComplete();
}

void InputMeasurement::Finish() {
  follows_.Finish();
  inverted_.Finish();
}

// Chosen afresh on each call, so the answer can switch while records arrive. With 2 misfits
// against 5 the account with 2 wins, whatever its delays; with equal misfits the inverted account
// needs strictly shorter medians, so a full tie goes to follows_.
const EchoMatcher& InputMeasurement::Fitting() const {
  const EchoStatistics& follows = follows_.statistics();
  const EchoStatistics& inverted = inverted_.statistics();
  // Nothing back: every write that changed the level from the input's is an edge lost.
  if (follows.back() == 0 && inverted.back() == 0) return follows_;
  if (follows.misfits() != inverted.misfits())
    return follows.misfits() < inverted.misfits() ? follows_ : inverted_;
  return inverted.MedianDelaysNs() < follows.MedianDelaysNs() ? inverted_ : follows_;
}

bool InputMeasurement::anyBack() const { return Fitting().statistics().back() > 0; }

EchoFigures InputMeasurement::Figures() const {
  const EchoMatcher& fitting = Fitting();
  EchoFigures figures = fitting.statistics().Figures(
      input_, &fitting == &follows_ ? Polarity::Follows : Polarity::Inverted, clockResolutionNs_);
  figures.waiting = fitting.edgesWaiting();
  if (figures.back() == 0) {
    figures.polarity = Polarity::Unknown;
    // For example, a 99th percentile of 200,000 ns and a report interval of 1,000,000 ns give
    // 1,200,000 ns, unless the clock's step is coarser. Without any write the matcher's own
    // resolution stands.
    if (writes_.count() > 0)
      figures.resolutionNs =
          std::max(writes_.Percentile(0.99).value_or(0) + reportIntervalNs_, clockResolutionNs_);
  }
  return figures;
}

// Looks at both matchers because the fitting one may still change. Only the maxima are used, so
// the polarity and resolution passed are placeholders; with no delays yet the result is 0.
int64_t InputMeasurement::longestDelayNs() const {
  int64_t longest = 0;
  for (const EchoMatcher* matcher : {&follows_, &inverted_}) {
    const EchoFigures figures = matcher->statistics().Figures(input_, Polarity::Unknown, 1);
    longest = std::max({longest, figures.rises.maxNs.value_or(0), figures.falls.maxNs.value_or(0)});
  }
  return longest;
}

bool InputMeasurement::edgesWaiting() const { return Fitting().edgesWaiting() > 0; }

}  // namespace pyx::generator
