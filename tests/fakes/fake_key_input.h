#pragma once
// Scripted keys. Each key may be due at a virtual time; a wait moves the clock on to it.
// When the script is used up the run ends with ScriptExhausted.

#include <deque>
#include <stdexcept>
#include <string_view>

#include "fakes/fake_clock.h"
#include "platform/services/key_input.h"

namespace pyx {

// Not an ErrorCode: it unwinds through the whole program, past the error handler.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script is used up") {}
};

class FakeKeyInput : public KeyInput {
 public:
  explicit FakeKeyInput(FakeClock& clock) : clock_(clock) {}

  void Add(PcKey key, int64_t dueNs = 0) { script_.push_back({key, dueNs}); }
  void AddChar(char c, int64_t dueNs = 0) { Add(PcKey::Char(static_cast<uint8_t>(c)), dueNs); }
  void AddText(std::string_view text) {
    for (char c : text) AddChar(c);
  }
  void AddExtended(uint8_t scanCode, int64_t dueNs = 0) { Add(PcKey::Extended(scanCode), dueNs); }
  // Lets a non-waiting poll loop (or waits with a deadline) run on this long (virtual time) after the last key before the
  // run is ended; a polling screen would otherwise never end in a test.
  void SetIdlePollLimit(int64_t durationNs) { idlePollLimitNs_ = durationNs; }

  std::optional<PcKey> Read(bool wait) override;
  // Moves the clock on to the next key when it is due by the deadline, else to the deadline.
  std::optional<PcKey> ReadUntil(int64_t deadlineNs) override;
  size_t remaining() const { return script_.size(); }

 private:
  struct Entry {
    PcKey key;
    int64_t dueNs;
  };
  FakeClock& clock_;
  std::deque<Entry> script_;
  int64_t idlePollLimitNs_ = 10 * kNanosPerSecond;
  int64_t exhaustedSinceNs_ = -1;
};

}  // namespace pyx
