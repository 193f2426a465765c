#include "platform/serial/sim_inputs.h"

namespace pyx {
namespace {

size_t Index(ModemInput input) { return static_cast<size_t>(input); }

// A 16550 in loop mode: RTS comes back as CTS and DTR as DSR; DCD and RI, which come from
// OUT2 and OUT1, stay low, as a simulated line has neither.
InputLevels LoopLevels(bool dtr, bool rts) {
  InputLevels levels;
  levels.high[Index(ModemInput::Cts)] = rts;
  levels.high[Index(ModemInput::Dsr)] = dtr;
  return levels;
}

}  // namespace

SimInputs::SimInputs(const std::optional<SimDevice>& device) {
  if (!device) return;
  loseEvery_ = device->loseEvery;
  bounceNs_ = device->bounceNs;
  for (const SimInputRule& rule : device->inputs) {
    rules_.push_back({rule, rule.inverted, 0});
    pins_.high[Index(rule.input)] = rule.inverted;
  }
  levels_ = pins_;
}

void SimInputs::Schedule(Event event) {
  event.order = nextOrder_++;
  events_.push(event);
}

void SimInputs::OutputChanged(ModemOutput output, bool level, int64_t timeNs) {
  for (Rule& rule : rules_) {
    if (rule.rule.follows != output) continue;
    ++rule.changesSeen;
    // A missed edge leaves the input where it was; the output's next change then asks for
    // the level it has, which is no change either.
    if (loseEvery_ != 0 && rule.changesSeen % loseEvery_ == 0) continue;
    const bool target = level != rule.rule.inverted;
    if (target == rule.intended) continue;
    rule.intended = target;
    const int64_t at = timeNs + (level ? rule.rule.riseDelayNs : rule.rule.fallDelayNs);
    const ModemInput input = rule.rule.input;
    Schedule({at, 0, false, input, target, {}, false});
    if (bounceNs_ > 0) {
      Schedule({at + bounceNs_, 0, false, input, !target, {}, false});
      Schedule({at + 2 * bounceNs_, 0, false, input, target, {}, false});
    }
  }
}

void SimInputs::Take(const SimOutputRecord& record) {
  if (record.loop || loop_) {
    // The loop's levels follow the outputs at once, and switching it shows them or the pins.
    Schedule({record.timeNs, 0, true, ModemInput::Cts, false, LoopLevels(record.dtr, record.rts),
              record.loop});
  }
  loop_ = record.loop;
  // The chip holds the outputs off while it loops them back.
  const bool dtr = record.dtr && !record.loop;
  const bool rts = record.rts && !record.loop;
  if (dtr != pinDtr_) {
    pinDtr_ = dtr;
    OutputChanged(ModemOutput::Dtr, dtr, record.timeNs);
  }
  if (rts != pinRts_) {
    pinRts_ = rts;
    OutputChanged(ModemOutput::Rts, rts, record.timeNs);
  }
}

void SimInputs::Apply(const Event& event, std::array<uint32_t, 4>& transitions) {
  if (event.loop) {
    loopShown_ = event.loopOn;
    loopLevels_ = event.loopLevels;
  } else {
    pins_.high[Index(event.input)] = event.level;
  }
  const InputLevels& shown = loopShown_ ? loopLevels_ : pins_;
  for (size_t i = 0; i < 4; ++i) {
    if (shown.high[i] == levels_.high[i]) continue;
    levels_.high[i] = shown.high[i];
    ++transitions[i];
  }
}

std::optional<InputChange> SimInputs::TakeChangeDueBy(int64_t nowNs) {
  while (!events_.empty() && events_.top().timeNs <= nowNs) {
    const int64_t timeNs = events_.top().timeNs;
    std::array<uint32_t, 4> transitions{};
    while (!events_.empty() && events_.top().timeNs == timeNs) {
      const Event event = events_.top();
      events_.pop();
      Apply(event, transitions);
    }
    for (uint32_t count : transitions)
      if (count > 0) return InputChange{timeNs, 0, levels_, transitions};
  }
  return std::nullopt;
}

std::optional<int64_t> SimInputs::NextDueNs() const {
  if (events_.empty()) return std::nullopt;
  return events_.top().timeNs;
}

}  // namespace pyx
