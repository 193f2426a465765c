#include "platform/terminal/key_decoder.h"

#include <array>
#include <string>

#include "platform/pc/code_page.h"
#include "platform/services/memory_bytes.h"

namespace pyx {
namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kBell = 0x07;
// C1 controls as UTF-8 carries them: 0xC2 and the control's code.
constexpr uint8_t kC1Lead = 0xC2;
constexpr uint8_t kC1StringTerminator = 0x9C;

// Only the 7-bit introducers (ESC ] and the like) and the C1 ones UTF-8 encodes (0xC2 0x9D) are
// taken. A terminal sends a raw 8-bit C1 byte only when a program asks for them, which this one
// never does; in the UTF-8 stream the decoder reads, 0x90 or 0x9D alone is a continuation byte,
// such as a character cut short by a pause leaves behind, and in a PC or ISO code page a
// letter. Taking one as an introducer would swallow the keys typed after it.
bool IsC1StringIntroducer(uint8_t code) {
  return code == 0x90 || code == 0x98 || code == 0x9D || code == 0x9E || code == 0x9F;
}

// The scan code of each letter's key on the PC's QWERTY keyboard, 'a' first.
constexpr std::array<uint8_t, 26> kLetterScanCodes = {
    key::AltA, key::AltB, key::AltC, key::AltD, key::AltE, key::AltF, key::AltG,
    key::AltH, key::AltI, key::AltJ, key::AltK, key::AltL, key::AltM, key::AltN,
    key::AltO, key::AltP, key::AltQ, key::AltR, key::AltS, key::AltT, key::AltU,
    key::AltV, key::AltW, key::AltX, key::AltY, key::AltZ};

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// CSI and SS3 finals of the unmodified cursor and function keys (xterm, VT220, rxvt).
std::optional<uint8_t> LetterFinal(uint8_t final) {
  switch (final) {
    case 'A': return key::Up;
    case 'B': return key::Down;
    case 'C': return key::Right;
    case 'D': return key::Left;
    case 'H': return key::Home;
    case 'F': return key::End;
    case 'P': return key::F1;
    case 'Q': return key::F2;
    case 'R': return key::F3;
    case 'S': return key::F4;
    default: return std::nullopt;
  }
}

// CSI <number> ~ keys: VT220 editing keys, the Home/End of rxvt and the Linux console (1, 4,
// 7, 8), and the function keys.
std::optional<uint8_t> TildeKey(int number) {
  switch (number) {
    case 1: case 7: return key::Home;
    case 2: return key::Ins;
    case 3: return key::Del;
    case 4: case 8: return key::End;
    case 5: return key::PgUp;
    case 6: return key::PgDn;
    case 11: return key::F1;
    case 12: return key::F2;
    case 13: return key::F3;
    case 14: return key::F4;
    case 15: return key::F5;
    case 17: return key::F6;
    case 18: return key::F7;
    case 19: return key::F8;
    case 20: return key::F9;
    case 21: return key::F10;
    default: return std::nullopt;
  }
}

// "5" -> {5}, "1;5" -> {1, 5}, "" -> {}; nullopt for anything else (private markers, colons).
std::optional<std::vector<int>> Parameters(std::string_view text) {
  std::vector<int> numbers;
  if (text.empty()) return numbers;
  int value = 0;
  bool digits = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > 9999) return std::nullopt;
      digits = true;
    } else if (c == ';') {
      numbers.push_back(digits ? value : 1);
      value = 0;
      digits = false;
    } else {
      return std::nullopt;
    }
  }
  numbers.push_back(digits ? value : 1);
  return numbers;
}

// Only unmodified keys have the scan codes the program knows; a modifier parameter other
// than 1 (none) makes the key unknown.
bool Unmodified(const std::vector<int>& numbers) { return numbers.size() < 2 || numbers[1] == 1; }

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, int64_t nowNs) {
  for (char c : bytes) {
    pending_.push_back(static_cast<uint8_t>(c));
    arrivalNs_.push_back(nowNs);
  }
}

void KeyDecoder::Clear() {
  pending_.clear();
  arrivalNs_.clear();
  inLongString_ = false;
}

std::optional<int64_t> KeyDecoder::Deadline() const {
  if (pending_.empty()) return std::nullopt;
  return arrivalNs_.back() + kEscTimeoutNs;
}

std::optional<PcKey> KeyDecoder::Next(int64_t nowNs) {
  while (!pending_.empty()) {
    // A pause ends a string too long to hold, as a pause ends every sequence.
    if (inLongString_ && arrivalNs_[0] - droppedUpToNs_ >= kEscTimeoutNs) inLongString_ = false;
    Parse parse = inLongString_ ? ParseControlString(0, nowNs) : ParseFront(nowNs);
    if (parse.outcome == Outcome::Incomplete) return std::nullopt;
    if (inLongString_ || parse.outcome == Outcome::DropInString) {
      inLongString_ = parse.outcome == Outcome::DropInString;
      // An ESC that starts something else ends the string where it stands: nothing is dropped.
      if (parse.length > 0) droppedUpToNs_ = arrivalNs_[parse.length - 1];
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(parse.length));
    arrivalNs_.erase(arrivalNs_.begin(), arrivalNs_.begin() + static_cast<long>(parse.length));
    if (parse.outcome == Outcome::Key) {
      if (parse.capsLock) {
        flags_ = *parse.capsLock ? (flags_ | kCapsLockBit) : (flags_ & ~kCapsLockBit);
      }
      return parse.key;
    }
  }
  return std::nullopt;
}

bool KeyDecoder::SilenceAfter(size_t index, int64_t nowNs) const {
  int64_t next = index + 1 < arrivalNs_.size() ? arrivalNs_[index + 1] : nowNs;
  return next - arrivalNs_[index] >= kEscTimeoutNs;
}

KeyDecoder::Parse KeyDecoder::AltLetter(uint8_t letter) {
  bool upper = letter >= 'A' && letter <= 'Z';
  int index = upper ? letter - 'A' : letter - 'a';
  return Parse{Outcome::Key, 2, PcKey::Extended(kLetterScanCodes[static_cast<size_t>(index)]),
               upper};
}

KeyDecoder::Parse KeyDecoder::ParseFront(int64_t nowNs) const {
  const uint8_t first = pending_[0];
  if (first == kEscape) return ParseEscape(nowNs);
  if (first == '\r' || first == '\n') return Parse{Outcome::Key, 1, PcKey::Char(key::Enter)};
  if (first == 0x7F || first == 0x08) return Parse{Outcome::Key, 1, PcKey::Char(key::Backspace)};
  // NUL (Ctrl+Space) would read as the start of an extended key.
  if (first == 0) return Parse{Outcome::Drop, 1};
  if (first < 0x80) return Parse{Outcome::Key, 1, PcKey::Char(first)};
  // In a codeset of one byte a character 0xC2 is a letter (Â), never the start of a C1 control.
  if (singleByte_) return ParseSingleByte();
  if (first == kC1Lead && pending_.size() >= 2 && IsC1StringIntroducer(pending_[1]) &&
      !SilenceAfter(0, nowNs))
    return ParseControlString(2, nowNs);
  return ParseUtf8(nowNs);
}

KeyDecoder::Parse KeyDecoder::ParseEscape(int64_t nowNs) const {
  if (pending_.size() == 1 || SilenceAfter(0, nowNs)) {
    if (pending_.size() == 1 && !SilenceAfter(0, nowNs)) return Parse{};
    return Parse{Outcome::Key, 1, PcKey::Char(key::Esc)};
  }
  const uint8_t second = pending_[1];
  if (second == '[') return ParseCsi(nowNs);
  if (second == 'O') return ParseSs3(nowNs);
  // OSC, PM and APC.
  if (second == ']' || second == '^' || second == '_') return ParseControlString(2, nowNs);
  if (second == 'P' || second == 'X') return ParseStringOrAltLetter(nowNs);
  // Esc pressed twice: the first is a key of its own, the second starts afresh.
  if (second == kEscape) return Parse{Outcome::Key, 1, PcKey::Char(key::Esc)};
  if (IsLetter(second)) return AltLetter(second);
  // Alt with a digit, a sign or a control key: no key of the program's.
  return Parse{Outcome::Drop, 2};
}

KeyDecoder::Parse KeyDecoder::ParseCsi(int64_t nowNs) const {
  // ESC [ [ A .. ESC [ [ E: F1-F5 of the Linux console.
  if (pending_.size() >= 3 && pending_[2] == '[' && !SilenceAfter(1, nowNs)) {
    if (pending_.size() == 3) return SilenceAfter(2, nowNs) ? Parse{Outcome::Drop, 3} : Parse{};
    const uint8_t final = pending_[3];
    if (final >= 'A' && final <= 'E' && !SilenceAfter(2, nowNs))
      return Parse{Outcome::Key, 4, PcKey::Extended(static_cast<uint8_t>(key::F1 + final - 'A'))};
    return Parse{Outcome::Drop, SilenceAfter(2, nowNs) ? size_t{3} : size_t{4}};
  }
  // Parameter bytes 0x30-0x3F, intermediates 0x20-0x2F, one final 0x40-0x7E.
  std::string parameters;
  bool intermediates = false;
  for (size_t i = 2;; ++i) {
    if (SilenceAfter(i - 1, nowNs) && i < pending_.size()) return Parse{Outcome::Drop, i};
    if (i >= pending_.size()) return SilenceAfter(i - 1, nowNs) ? Parse{Outcome::Drop, i} : Parse{};
    const uint8_t c = pending_[i];
    if (c >= 0x30 && c <= 0x3F && !intermediates) {
      // However long a sequence runs, it is dropped whole; its number is no key anyway.
      if (parameters.size() < 16) parameters += static_cast<char>(c);
      else parameters = "?";
    } else if (c >= 0x20 && c <= 0x2F) {
      intermediates = true;
    } else if (c >= 0x40 && c <= 0x7E) {
      const size_t length = i + 1;
      auto numbers = Parameters(parameters);
      if (intermediates || !numbers || !Unmodified(*numbers)) return Parse{Outcome::Drop, length};
      std::optional<uint8_t> scan;
      if (c == '~') {
        if (!numbers->empty()) scan = TildeKey((*numbers)[0]);
      } else if (numbers->empty() || (*numbers)[0] == 1) {
        scan = LetterFinal(c);
      }
      if (!scan) return Parse{Outcome::Drop, length};
      return Parse{Outcome::Key, length, PcKey::Extended(*scan)};
    } else {
      // A control byte or a character cuts the sequence short; it is a key of its own.
      return Parse{Outcome::Drop, i};
    }
  }
}

KeyDecoder::Parse KeyDecoder::ParseSs3(int64_t nowNs) const {
  // ESC O with nothing after it in time is Alt+O.
  if (pending_.size() == 2) return SilenceAfter(1, nowNs) ? AltLetter('O') : Parse{};
  if (SilenceAfter(1, nowNs)) return AltLetter('O');
  // Some terminals put a modifier between: ESC O 2 P.
  std::string parameters;
  for (size_t i = 2;; ++i) {
    if (i >= pending_.size()) return SilenceAfter(i - 1, nowNs) ? Parse{Outcome::Drop, i} : Parse{};
    if (i > 2 && SilenceAfter(i - 1, nowNs)) return Parse{Outcome::Drop, i};
    const uint8_t c = pending_[i];
    if ((c >= '0' && c <= '9') || c == ';') {
      if (parameters.size() < 16) parameters += static_cast<char>(c);
      continue;
    }
    if (c < 0x40 || c > 0x7E) return Parse{Outcome::Drop, i};
    const size_t length = i + 1;
    if (!parameters.empty()) return Parse{Outcome::Drop, length};
    // The keypad's Enter in application mode.
    if (c == 'M') return Parse{Outcome::Key, length, PcKey::Char(key::Enter)};
    std::optional<uint8_t> scan = LetterFinal(c);
    if (!scan) return Parse{Outcome::Drop, length};
    return Parse{Outcome::Key, length, PcKey::Extended(*scan)};
  }
}

KeyDecoder::Parse KeyDecoder::ParseStringOrAltLetter(int64_t nowNs) const {
  const uint8_t letter = pending_[1];
  if (pending_.size() == 2) return SilenceAfter(1, nowNs) ? AltLetter(letter) : Parse{};
  if (SilenceAfter(1, nowNs)) return AltLetter(letter);
  // The strings terminals send start with a parameter or an intermediate byte (ESC P 1 $ r,
  // ESC P > |, ESC P ! |); a letter after the P is the next key after Alt+Shift+P.
  const uint8_t next = pending_[2];
  if (next >= 0x20 && next <= 0x3F) return ParseControlString(2, nowNs);
  return AltLetter(letter);
}

// The string ends at BEL, at ST (ESC \, or 0x9C as UTF-8 carries it), or at an ESC that starts
// something else (that ESC is read afresh). A pause of kEscTimeoutNs cuts it short: what came is
// dropped and what comes after the pause is read afresh, so a string whose terminator was lost
// cannot eat the keys typed after it.
KeyDecoder::Parse KeyDecoder::ParseControlString(size_t introducer, int64_t nowNs) const {
  for (size_t i = introducer;; ++i) {
    if (i > 0) {
      if (i >= pending_.size()) {
        if (SilenceAfter(i - 1, nowNs)) return Parse{Outcome::Drop, i};
        // The rest of a string too long to hold is dropped as it comes.
        return introducer == 0 ? Parse{Outcome::DropInString, i} : Parse{};
      }
      if (SilenceAfter(i - 1, nowNs)) return Parse{Outcome::Drop, i};
    }
    if (i - introducer >= kMaxControlStringBytes) return Parse{Outcome::DropInString, i};
    const uint8_t c = pending_[i];
    if (c == kBell) return Parse{Outcome::Drop, i + 1};
    if (c != kEscape && c != kC1Lead) continue;
    if (i + 1 >= pending_.size()) {
      if (SilenceAfter(i, nowNs)) return Parse{Outcome::Drop, i + 1};  // an ST cut short
      return Parse{};
    }
    if (SilenceAfter(i, nowNs)) return Parse{Outcome::Drop, i + 1};
    const uint8_t next = pending_[i + 1];
    if (c == kEscape) return next == '\\' ? Parse{Outcome::Drop, i + 2} : Parse{Outcome::Drop, i};
    if (next == kC1StringTerminator) return Parse{Outcome::Drop, i + 2};
  }
}

// Only characters the PC types as a code of their own, as for UTF-8.
KeyDecoder::Parse KeyDecoder::ParseSingleByte() const {
  const char32_t character = (*singleByte_)[pending_[0] - 0x80u];
  std::optional<uint8_t> code;
  if (character != 0) code = UnicodeToPcCharacter(character);
  if (!code || *code < 0x80) return Parse{Outcome::Drop, 1};
  return Parse{Outcome::Key, 1, PcKey::Char(*code)};
}

KeyDecoder::Parse KeyDecoder::ParseUtf8(int64_t nowNs) const {
  const uint8_t lead = pending_[0];
  size_t length = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return Parse{Outcome::Drop, 1};  // a stray continuation byte or an invalid lead
  }
  for (size_t i = 1; i < length; ++i) {
    // As with escape sequences, what silence cut off is dropped, whenever the program reads.
    if (SilenceAfter(i - 1, nowNs)) return Parse{Outcome::Drop, i};
    if (i >= pending_.size()) return Parse{};
    const uint8_t c = pending_[i];
    if ((c & 0xC0) != 0x80) return Parse{Outcome::Drop, i};
    value = (value << 6) | (c & 0x3F);
  }
  // Only characters the PC types as a code of their own (the accented letters and the like);
  // a glyph of a control code (such as "►", 16) would read as that control key.
  std::optional<uint8_t> code = UnicodeToPcCharacter(value);
  if (!code || *code < 0x80) return Parse{Outcome::Drop, length};
  return Parse{Outcome::Key, length, PcKey::Char(*code)};
}

}  // namespace pyx
