// The terminal key decoder: any byte stream, cut into any chunks and read at any times, gives
// only keys a PC keyboard can give, and once the Esc timeout has passed after the last byte
// nothing is held back, so a wait for a key never waits for ever.
//
// The input drives the run: whether the chunks follow one another without a pause (then the
// keys must be the ones the whole stream gives in one piece), whether characters are UTF-8 or
// of one byte each, the chunks, the pauses, and how often the decoder is asked between chunks.
//
// Or, in one run in four, a control string (any introducer, any content, any terminator, of any
// length) between plain text, cut into any chunks without a pause: the keys are the text's,
// as if the string had not been there. A string may also end at the ESC of a key that follows
// it (that key is then read too), and the end may begin a read of its own, after the decoder
// has dropped all of a string too long to hold.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/services/keys.h"
#include "platform/services/memory_bytes.h"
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

// Latin-1: the byte is the character, the C1 controls none.
pyx::SingleByteUpperHalf Latin1() {
  pyx::SingleByteUpperHalf upper{};
  for (size_t i = 0x20; i < upper.size(); ++i) upper[i] = static_cast<char32_t>(0x80 + i);
  return upper;
}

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

// Timing-free text: no ESC, no byte of UTF-8.
std::string PlainText(FuzzedDataProvider& input) {
  std::string text = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 8));
  for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
  for (char& c : text)
    if (c == 0x1B) c = 'e';
  return text;
}

// How a control string ends: a terminator, or the ESC of a key, which ends the string and is
// read afresh.
struct StringEnd {
  const char* bytes;
  std::optional<PcKey> key;
};
const StringEnd kStringEnds[] = {
    {"\x07", std::nullopt},
    {"\x1b\\", std::nullopt},
    {"\xc2\x9c", std::nullopt},
    {"\x1b[A", PcKey::Extended(pyx::key::Up)},
    {"\x1bOP", PcKey::Extended(pyx::key::F1)},
    {"\x1b[5~", PcKey::Extended(pyx::key::PgUp)},
};

struct ControlStringParts {
  std::string body;  // the introducer and the content
  StringEnd end;
};

ControlStringParts ControlString(FuzzedDataProvider& input) {
  static const char* const kIntroducers[] = {"\x1b]", "\x1b_", "\x1b^", "\x1bP", "\x1bX",
                                             "\xc2\x90", "\xc2\x98", "\xc2\x9d", "\xc2\x9e",
                                             "\xc2\x9f"};
  const std::string introducer = kIntroducers[input.ConsumeIntegralInRange<size_t>(0, 9)];
  std::string content = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 64));
  // Up to some 5 KB, well past the most the decoder holds.
  const int repeats = input.ConsumeIntegralInRange(1, 80);
  std::string body;
  for (int i = 0; i < repeats; ++i) body += content;
  std::string text;
  for (char c : body) {
    // Without the bytes that end a string (BEL, ESC) or may start its end (0xC2).
    if (c != 0x07 && c != 0x1B && c != '\xc2') text += c;
  }
  // DCS and SOS begin with a parameter or intermediate byte, or ESC P would be Alt+Shift+P.
  if (introducer == "\x1bP" || introducer == "\x1bX") text.insert(text.begin(), '1');
  const StringEnd end =
      kStringEnds[input.ConsumeIntegralInRange<size_t>(0, std::size(kStringEnds) - 1)];
  return {introducer + text, end};
}

// Plain text, a control string, plain text: only the text's keys (and the key that ended the
// string), however it is cut.
void CheckControlStringGivesNoKey(FuzzedDataProvider& input) {
  const std::string before = PlainText(input);
  const ControlStringParts string = ControlString(input);
  const std::string after = PlainText(input);
  const std::string stream = before + string.body + string.end.bytes + after;
  // Where a read must begin: at the string's end, or nowhere in particular.
  const size_t endAt = input.ConsumeBool() ? before.size() + string.body.size() : stream.size();
  Run run;
  int64_t now = 0;
  for (size_t at = 0; at < stream.size();) {
    size_t length = std::min(stream.size() - at, input.ConsumeIntegralInRange<size_t>(1, 600));
    if (at < endAt && at + length > endAt) length = endAt - at;
    now += input.ConsumeIntegralInRange<int64_t>(0, kTimeout - 1);
    run.Feed(stream.substr(at, length), now);
    at += length;
    while (run.Ask(now)) {
    }
  }
  run.Finish(now);
  std::vector<PcKey> expected = PlainKeys(before);
  if (string.end.key) expected.push_back(*string.end.key);
  for (const PcKey& key : PlainKeys(after)) expected.push_back(key);
  FUZZ_CHECK(run.keys == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeIntegralInRange(0, 3) == 0) {
    CheckControlStringGivesNoKey(input);
    return 0;
  }
  const bool withoutSilence = input.ConsumeBool();
  // Or the characters in Latin-1, as a terminal under a locale of one byte a character sends
  // them: the same properties hold.
  const bool singleByte = input.ConsumeIntegralInRange(0, 3) == 0;

  Run chunked;
  if (singleByte) chunked.decoder.ReadCharactersIn(Latin1());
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
    if (singleByte) whole.decoder.ReadCharactersIn(Latin1());
    whole.Feed(stream, 0);
    whole.Finish(0);
    FUZZ_CHECK(whole.keys == chunked.keys);
  }
  if (!singleByte && TimingFree(stream)) FUZZ_CHECK(chunked.keys == PlainKeys(stream));
  return 0;
}
