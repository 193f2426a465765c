// The terminal key decoder: any byte stream, cut into any chunks and read at any times, gives
// only keys a PC keyboard can give, and once the Esc timeout has passed after the last byte
// nothing is held back, so a wait for a key never waits for ever.
//
// The input drives the run: whether the chunks follow one another without a pause (then the
// keys must be the ones the whole stream gives in one piece), the chunks, the pauses, and how
// often the decoder is asked between chunks.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/keys.h"
#include "platform/memory_bytes.h"
#include "platform/terminal/key_decoder.h"

namespace {

using pyx::KeyDecoder;
using pyx::PcKey;

constexpr int64_t kTimeout = KeyDecoder::kEscTimeoutNs;

bool IsKnownScanCode(uint8_t scan) {
  namespace key = pyx::key;
  return (scan >= key::AltQ && scan <= key::AltP) || (scan >= key::AltA && scan <= key::AltL) ||
         (scan >= key::AltZ && scan <= key::AltM) || (scan >= key::F1 && scan <= key::F10) ||
         scan == key::Home || scan == key::Up || scan == key::PgUp || scan == key::Left ||
         scan == key::Right || scan == key::End || scan == key::Down || scan == key::PgDn ||
         scan == key::Ins || scan == key::Del;
}

// A character key is never NUL (that starts an extended key), and line feed and DEL arrive as
// Enter and Backspace.
bool IsValidKey(const PcKey& key) {
  if (key.extended()) return IsKnownScanCode(key.scanCode);
  return key.character != '\n' && key.character != 0x7F;
}

struct Run {
  KeyDecoder decoder;
  std::vector<PcKey> keys;
  int64_t lastArrivalNs = 0;
  size_t bytesFed = 0;

  void Feed(const std::string& bytes, int64_t nowNs) {
    decoder.Feed(bytes, nowNs);
    if (!bytes.empty()) lastArrivalNs = nowNs;
    bytesFed += bytes.size();
  }

  // One question to the decoder; false when it had no key.
  bool Ask(int64_t nowNs) {
    const std::optional<PcKey> key = decoder.Next(nowNs);
    if (key) {
      FUZZ_CHECK(IsValidKey(*key));
      keys.push_back(*key);
      // Every key takes at least one byte.
      FUZZ_CHECK(keys.size() <= bytesFed);
      return true;
    }
    if (decoder.HasPending()) {
      // Bytes held back wait for a time still to come, and no longer than the timeout after
      // the last of them: the caller's wait ends there.
      const std::optional<int64_t> deadline = decoder.Deadline();
      FUZZ_CHECK(deadline.has_value());
      FUZZ_CHECK(*deadline > nowNs);
      FUZZ_CHECK(*deadline <= lastArrivalNs + kTimeout);
    } else {
      FUZZ_CHECK(!decoder.Deadline().has_value());
    }
    return false;
  }

  // Everything left, once the silence after the last byte has lasted the timeout.
  void Finish(int64_t nowNs) {
    const int64_t end = std::max(nowNs, lastArrivalNs + kTimeout);
    while (Ask(end)) {
    }
    FUZZ_CHECK(!decoder.HasPending());
    FUZZ_CHECK((decoder.flags() & ~pyx::kCapsLockBit) == 0);
  }
};

// Bytes that time cannot change: no ESC, no UTF-8.
bool TimingFree(const std::string& bytes) {
  for (unsigned char c : bytes)
    if (c == 0x1B || c >= 0x80) return false;
  return true;
}

std::vector<PcKey> PlainKeys(const std::string& bytes) {
  std::vector<PcKey> keys;
  for (unsigned char c : bytes) {
    if (c == 0) continue;
    if (c == '\r' || c == '\n') keys.push_back(PcKey::Char(pyx::key::Enter));
    else if (c == 0x7F || c == 0x08) keys.push_back(PcKey::Char(pyx::key::Backspace));
    else keys.push_back(PcKey::Char(c));
  }
  return keys;
}

int64_t Pause(FuzzedDataProvider& input, bool withoutSilence) {
  if (withoutSilence) return input.ConsumeIntegralInRange<int64_t>(0, kTimeout - 1);
  // Mostly around the timeout, where the decisions are.
  switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0: return 0;
    case 1: return kTimeout - 1;
    case 2: return kTimeout;
    case 3: return input.ConsumeIntegralInRange<int64_t>(0, 2 * kTimeout);
    default: return input.ConsumeIntegralInRange<int64_t>(0, int64_t{1} << 40);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool withoutSilence = input.ConsumeBool();

  Run chunked;
  std::string stream;
  int64_t now = 0;
  while (input.remaining_bytes() > 0) {
    const std::string chunk = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 12));
    // Between bytes without silence the pause is always shorter than the timeout; questions
    // are then asked only when bytes arrive.
    if (!chunk.empty() || !withoutSilence) now += Pause(input, withoutSilence);
    chunked.Feed(chunk, now);
    stream += chunk;
    const int questions = input.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < questions; ++i) {
      now = withoutSilence ? now : now + Pause(input, false);
      // Three questions: as many as there are keys.
      if (questions == 3) {
        while (chunked.Ask(now)) {
        }
        break;
      }
      chunked.Ask(now);
    }
  }
  chunked.Finish(now);

  if (withoutSilence) {
    // However the stream was cut and whenever it was read, the keys are those of the whole.
    Run whole;
    whole.Feed(stream, 0);
    whole.Finish(0);
    FUZZ_CHECK(whole.keys == chunked.keys);
  }
  if (TimingFree(stream)) FUZZ_CHECK(chunked.keys == PlainKeys(stream));
  return 0;
}
