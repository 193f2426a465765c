/*
 * Hands out scripted keys in order by virtual time; once the script is empty, a blocking read
 * throws at once and polls throw after the idle limit.
 */
#include "fakes/fake_key_input.h"

namespace pyx {

std::optional<PcKey> FakeKeyInput::Read(bool wait) {
  if (script_.empty()) {
    if (wait) throw ScriptExhausted();
    if (exhaustedSinceNs_ < 0) exhaustedSinceNs_ = clock_.NowNs();
    if (clock_.NowNs() - exhaustedSinceNs_ > idlePollLimitNs_) throw ScriptExhausted();
    return std::nullopt;
  }
  Entry& next = script_.front();
  if (next.dueNs > clock_.NowNs()) {
    // The clock stays put here, so a polling caller must see it advanced elsewhere.
    if (!wait) return std::nullopt;
    clock_.SleepUntil(next.dueNs);
  }
  PcKey key = next.key;
  script_.pop_front();
  return key;
}

std::optional<PcKey> FakeKeyInput::ReadUntil(int64_t deadlineNs) {
  if (script_.empty()) {
    if (exhaustedSinceNs_ < 0) exhaustedSinceNs_ = clock_.NowNs();
    clock_.SleepUntil(deadlineNs);
    // Tested after the sleep: with the 10 s default, a first wait of 11 s throws.
    if (clock_.NowNs() - exhaustedSinceNs_ > idlePollLimitNs_) throw ScriptExhausted();
    return std::nullopt;
  }
  const Entry& next = script_.front();
  if (next.dueNs > deadlineNs) {
    clock_.SleepUntil(deadlineNs);
    return std::nullopt;
  }
  clock_.SleepUntil(next.dueNs);
  PcKey key = next.key;
  script_.pop_front();
  return key;
}

}  // namespace pyx
