#pragma once
// Terminal input bytes to PC keys: characters as themselves (read as UTF-8, or in the locale's
// codeset where that has one byte a character), extended keys as NUL + BIOS scan code,
// Alt+letter (ESC and the letter) as the letter's scan code.
//
// Written by hand rather than taken from ncurses' keypad mode: keypad gives neither Alt+letter
// nor scan codes, reads its timing from a real clock, and knows only the sequences terminfo
// lists for this terminal. Here both cursor-key modes and the common variants are decoded on
// every terminal, an unknown sequence is dropped whole, and time is an argument, so the Esc
// timeout is tested with virtual time. Curses would also hand on, as typed text, the control
// strings a terminal sends in reply to queries (a colour report, ESC ] 11;rgb:... ESC \);
// these are dropped whole here.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/services/keys.h"
#include "platform/terminal/input_codeset.h"

namespace pyx {

class KeyDecoder {
 public:
  // A lone ESC is the Esc key once this much silence follows it (an escape sequence arrives in
  // one burst; a person cannot type ESC and the next key this fast).
  static constexpr int64_t kEscTimeoutNs = 25'000'000;
  // A control string (OSC, DCS, SOS, PM, APC) is held until its terminator up to this many
  // bytes. A longer one (a clipboard reply) is dropped as far as it has come, and the rest of it
  // up to the terminator is dropped as it comes, so memory stays bounded and no byte of it
  // becomes a key.
  static constexpr size_t kMaxControlStringBytes = 1024;

  // Characters from 0x80 up are read in this codeset of one byte each from now on (nullopt:
  // as UTF-8, the default). A terminal under a Latin-5 locale sends ü as the one byte 0xFC.
  void ReadCharactersIn(std::optional<SingleByteUpperHalf> codeset) { singleByte_ = codeset; }

  // Takes bytes as they were read at nowNs (a monotonic time in nanoseconds).
  void Feed(std::string_view bytes, int64_t nowNs);
  // The next complete key at nowNs, if there is one. Bytes that may still start a sequence wait
  // until kEscTimeoutNs of silence has passed after them.
  std::optional<PcKey> Next(int64_t nowNs);
  // When the bytes held back now will have waited long enough; nullopt when none are held.
  std::optional<int64_t> Deadline() const;
  bool HasPending() const { return !pending_.empty(); }
  // Drops everything held back.
  void Clear();

  // The keyboard flag byte as far as a terminal lets us know it: Caps Lock (bit 6) follows the
  // case of the letter of the last Alt+letter, since Caps Lock or Shift make it upper case.
  uint8_t flags() const { return flags_; }

 private:
  // DropInString: dropped, and the bytes after them are still inside a control string.
  enum class Outcome { Incomplete, Key, Drop, DropInString };
  struct Parse {
    Parse() = default;
    Parse(Outcome how, size_t bytes, PcKey decoded = {}, std::optional<bool> caps = {})
        : outcome(how), length(bytes), key(decoded), capsLock(caps) {}
    Outcome outcome = Outcome::Incomplete;
    size_t length = 0;
    PcKey key{};
    std::optional<bool> capsLock;  // from the case of an Alt+letter
  };
  Parse ParseFront(int64_t nowNs) const;
  Parse ParseEscape(int64_t nowNs) const;
  Parse ParseCsi(int64_t nowNs) const;
  Parse ParseSs3(int64_t nowNs) const;
  Parse ParseUtf8(int64_t nowNs) const;
  Parse ParseSingleByte() const;
  // The control string whose introducer takes the first `introducer` bytes (0: the rest of a
  // string that was too long to hold).
  Parse ParseControlString(size_t introducer, int64_t nowNs) const;
  // ESC P (DCS) and ESC X (SOS) are also Alt+Shift+P and Alt+Shift+X.
  Parse ParseStringOrAltLetter(int64_t nowNs) const;
  // True when silence of at least kEscTimeoutNs followed the byte at index (up to nowNs).
  bool SilenceAfter(size_t index, int64_t nowNs) const;
  static Parse AltLetter(uint8_t letter);

  std::optional<SingleByteUpperHalf> singleByte_;
  std::vector<uint8_t> pending_;
  std::vector<int64_t> arrivalNs_;  // when each pending byte was read
  uint8_t flags_ = 0;
  // Inside a control string too long to hold, since the byte that came at droppedUpToNs_.
  bool inLongString_ = false;
  int64_t droppedUpToNs_ = 0;
};

}  // namespace pyx
