// Terminal bytes to PC keys, on virtual time: what each byte sequence a terminal sends becomes.

#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services/memory_bytes.h"

namespace pyx {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kLater = 1000 * kMs;  // long after any timeout

PcKey C(uint8_t character) { return PcKey::Char(character); }
PcKey X(uint8_t scanCode) { return PcKey::Extended(scanCode); }

std::string Describe(const std::vector<PcKey>& keys) {
  std::string text;
  for (const PcKey& key : keys)
    text += key.extended() ? "NUL+" + std::to_string(key.scanCode) + " "
                           : std::to_string(key.character) + " ";
  return text.empty() ? "(none)" : text;
}

std::string Printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == 0x1B) text += "ESC ";
    else if (c < 0x20 || c >= 0x7F) text += "\\x" + std::to_string(c) + " ";
    else text += std::string(1, static_cast<char>(c)) + " ";
  }
  return text;
}

struct Chunk {
  std::string bytes;
  int64_t atNs = 0;
};

// Feeds the chunks at their times and reads every key at readAtNs.
std::vector<PcKey> Decode(KeyDecoder& decoder, const std::vector<Chunk>& chunks,
                          int64_t readAtNs = kLater) {
  for (const Chunk& chunk : chunks) decoder.Feed(chunk.bytes, chunk.atNs);
  std::vector<PcKey> keys;
  while (std::optional<PcKey> key = decoder.Next(readAtNs)) keys.push_back(*key);
  return keys;
}

std::vector<PcKey> Decode(const std::string& bytes) {
  KeyDecoder decoder;
  return Decode(decoder, {{bytes, 0}});
}

struct Case {
  std::string bytes;
  std::vector<PcKey> keys;
};

TEST(KeyDecoder, TerminalSequencesBecomeTheirPcKeys) {
  const Case cases[] = {
      // Ordinary characters as themselves; Enter, Backspace and Esc in the PC's codes.
      {"a", {C('a')}},
      {"Z", {C('Z')}},
      {"7", {C('7')}},
      {" ", {C(' ')}},
      {"~", {C('~')}},
      {"\t", {C(9)}},
      {"\x01", {C(1)}},
      {"\r", {C(13)}},
      {"\n", {C(13)}},
      {"\x7f", {C(8)}},
      {"\x08", {C(8)}},
      {"\x1b", {C(27)}},
      {std::string(1, '\0'), {}},  // NUL would read as an extended key
      // Cursor keys in both modes.
      {"\x1b[A", {X(72)}},
      {"\x1b[B", {X(80)}},
      {"\x1b[C", {X(77)}},
      {"\x1b[D", {X(75)}},
      {"\x1bOA", {X(72)}},
      {"\x1bOB", {X(80)}},
      {"\x1bOC", {X(77)}},
      {"\x1bOD", {X(75)}},
      {"\x1b[1A", {X(72)}},
      {"\x1b[1;1B", {X(80)}},
      // Home and End as xterm, VT220, rxvt and the Linux console send them.
      {"\x1b[H", {X(71)}},
      {"\x1b[F", {X(79)}},
      {"\x1bOH", {X(71)}},
      {"\x1bOF", {X(79)}},
      {"\x1b[1~", {X(71)}},
      {"\x1b[7~", {X(71)}},
      {"\x1b[4~", {X(79)}},
      {"\x1b[8~", {X(79)}},
      // The editing keys.
      {"\x1b[2~", {X(82)}},
      {"\x1b[3~", {X(83)}},
      {"\x1b[5~", {X(73)}},
      {"\x1b[6~", {X(81)}},
      // F1-F10.
      {"\x1bOP", {X(59)}},
      {"\x1bOQ", {X(60)}},
      {"\x1bOR", {X(61)}},
      {"\x1bOS", {X(62)}},
      {"\x1b[11~", {X(59)}},
      {"\x1b[12~", {X(60)}},
      {"\x1b[13~", {X(61)}},
      {"\x1b[14~", {X(62)}},
      {"\x1b[[A", {X(59)}},
      {"\x1b[[B", {X(60)}},
      {"\x1b[[E", {X(63)}},
      {"\x1b[15~", {X(63)}},
      {"\x1b[17~", {X(64)}},
      {"\x1b[18~", {X(65)}},
      {"\x1b[19~", {X(66)}},
      {"\x1b[20~", {X(67)}},
      {"\x1b[21~", {X(68)}},
      {"\x1bOM", {C(13)}},  // the keypad's Enter in application mode
      // Unknown sequences are swallowed whole, never delivered as stray characters.
      {"\x1b[1;5A", {}},  // Ctrl+Up
      {"\x1b[1;2P", {}},  // Shift+F1
      {"\x1b[5;5~", {}},  // Ctrl+PgUp
      {"\x1b[23~", {}},   // F11
      {"\x1b[24~", {}},   // F12
      {"\x1b[Z", {}},     // Shift+Tab
      {"\x1b[E", {}},     // keypad 5
      {"\x1b[200~", {}},
      {"\x1b[<0;10;5M", {}},
      {"\x1b[?1;2c", {}},
      {"\x1b[1 q", {}},
      {"\x1b[" + std::string(100, '9') + "~", {}},
      {"\x1bO2P", {}},
      {"\x1bOx", {}},
      {"\x1b[[Z", {}},
      {"\x1b" "1", {}},  // Alt with a digit
      {"\x1b\r", {}},
      {"\x1b-", {}},
      // Keys after keys.
      {"\x1b[Ab", {X(72), C('b')}},
      {"a\x1b[6~b", {C('a'), X(81), C('b')}},
      {"\x1b[1;5Ax", {C('x')}},
      {"\x1b\x1b", {C(27), C(27)}},
      {"\x1b\x1b[A", {C(27), X(72)}},
      {"\x1b[5\r", {C(13)}},  // a control byte cuts a sequence short
      // Alt+letter.
      {"\x1b" "d", {X(32)}},
      {"\x1b" "D", {X(32)}},
      {"\x1b" "w", {X(17)}},
      {"\x1b" "c", {X(46)}},
      {"\x1b" "e", {X(18)}},
      {"\x1b" "o", {X(24)}},
      {"\x1b" "O", {X(24)}},  // ESC O and then silence: not the start of a sequence
      {"\x1b" "[", {}},
      // UTF-8 letters that exist in the code page.
      {"ü", {C(129)}},
      {"é", {C(130)}},
      {"ş", {C(159)}},
      {"Ş", {C(158)}},
      {"ı", {C(141)}},
      {"İ", {C(152)}},
      {"ğ", {C(167)}},
      {"Ğ", {C(166)}},
      {"£", {C(156)}},
      {"aüb", {C('a'), C(129), C('b')}},
      {"€", {}},     // not in the code page
      {"►", {}},     // the glyph of code 16 would read as a control key
      {"😀", {}},
      {"\x80", {}},  // a stray continuation byte
      {"\xc3", {}},  // cut short
      {"\xc3" "a", {C('a')}},
      {"\xff", {}},
      {"\x1b" "ü", {}},
      // Control strings, as terminals send them in reply to queries, give no key: OSC ended by
      // ST or BEL, DCS, APC, PM and SOS, and the C1 forms UTF-8 carries.
      {"\x1b]11;rgb:0000/0000/0000\x1b\\", {}},
      {"\x1b]11;rgb:ffff/ffff/ffff\x07", {}},
      {"a\x1b]10;rgb:1/2/3\x07" "b", {C('a'), C('b')}},
      {"\x1b]0;ü title\x1b\\x", {C('x')}},
      {"\x1b]4;1;?\x1b\\\x1b]4;2;?\x07\r", {C(13)}},
      {"\x1bP1$r0m\x1b\\", {}},          // a setting's report
      {"\x1bP>|term(1.2)\x1b\\", {}},    // a version report
      {"\x1bP!|7E565445\x1b\\", {}},     // a unit id
      {"\x1b_Gi=1;OK\x1b\\", {}},        // APC
      {"\x1b^private\x1b\\", {}},        // PM
      {"\x1bX1 start\x1b\\", {}},        // SOS
      {"\xc2\x9d" "11;rgb:0/0/0\xc2\x9c", {}},
      {"\xc2\x9d" "0;t\x07z", {C('z')}},
      {"\xc2\x90" "1$r\x1b\\", {}},
      {"\xc2\x9f" "x\xc2\x9c" "y", {C('y')}},
      {"\x1b]0;x\xc2\x9c" "y", {C('y')}},  // UTF-8's ST ends a 7-bit string too
      {"\x1b]0;\xc2\xa3\x07", {}},          // a character with the same lead byte is content
      // An ESC that is not ST ends the string and is read afresh.
      {"\x1b]11;rgb\x1b[A", {X(72)}},
      {"\x1b]11;rgb\x1b\x1b[A", {C(27), X(72)}},
      // However long, a string is dropped whole; the bound only stops it from being held.
      {"\x1b]52;c;" + std::string(5000, 'A') + "\x07k", {C('k')}},
      {"\x1b]" + std::string(KeyDecoder::kMaxControlStringBytes - 1, 'A') + "\x1b\\k", {C('k')}},
      {"\x1b]" + std::string(KeyDecoder::kMaxControlStringBytes, 'A') + "\x1b\\k", {C('k')}},
      {"\x1bP1" + std::string(3 * KeyDecoder::kMaxControlStringBytes, 'B') + "\x1b\\k", {C('k')}},
      // ESC P and ESC X are Alt+Shift+P and X when no parameter byte follows at once.
      {"\x1bP", {X(25)}},
      {"\x1bX", {X(45)}},
      {"\x1bPq", {X(25), C('q')}},
      {"\x1b]", {}},  // Alt+], as ever
      // Raw 8-bit introducers are UTF-8 continuation bytes here: dropped alone, as any stray one.
      {"\x9d" "1;x\x07", {C('1'), C(';'), C('x'), C(7)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(Decode(c.bytes)), Describe(c.keys)) << "bytes: " << Printable(c.bytes);
  }
}

TEST(KeyDecoder, AltLettersFollowTheQwertyScanCodes) {
  const struct {
    const char* letters;
    uint8_t firstScanCode;
  } rows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
  for (const auto& row : rows) {
    uint8_t scan = row.firstScanCode;
    for (const char* letter = row.letters; *letter; ++letter, ++scan) {
      for (char typed : {*letter, static_cast<char>(*letter - 'a' + 'A')}) {
        std::string bytes = std::string("\x1b") + typed;
        EXPECT_EQ(Describe(Decode(bytes)), Describe({X(scan)})) << "Alt+" << typed;
      }
    }
  }
}

struct TimedCase {
  const char* what;
  std::vector<Chunk> chunks;
  std::vector<PcKey> keys;
};

TEST(KeyDecoder, SilenceDecidesBetweenEscAndASequence) {
  const TimedCase cases[] = {
      {"a sequence in pieces", {{"\x1b", 0}, {"[A", 5 * kMs}}, {X(72)}},
      {"a sequence cut after its parameter", {{"\x1b[", 0}, {"5~", 10 * kMs}}, {X(73)}},
      {"Alt+D in two reads", {{"\x1b", 0}, {"d", 24 * kMs}}, {X(32)}},
      {"Esc, a pause, then d", {{"\x1b", 0}, {"d", 25 * kMs}}, {C(27), C('d')}},
      {"Esc, a pause, then Up", {{"\x1b", 0}, {"\x1b[A", 40 * kMs}}, {C(27), X(72)}},
      {"a sequence broken by a pause leaves its tail as keys",
       {{"\x1b[5", 0}, {"~", 40 * kMs}},
       {C('~')}},
      {"a UTF-8 letter in two reads", {{"\xc3", 0}, {"\xbc", 3 * kMs}}, {C(129)}},
      {"a UTF-8 letter broken by a pause", {{"\xc3", 0}, {"\xbc", 30 * kMs}}, {}},
      {"ESC O then F1's P in time", {{"\x1bO", 0}, {"P", 1 * kMs}}, {X(59)}},
      {"ESC O then a pause: Alt+O, then P", {{"\x1bO", 0}, {"P", 30 * kMs}}, {X(24), C('P')}},
      {"a reply in three reads",
       {{"\x1b]11;rgb:00", 0}, {"00/0000/00", 1 * kMs}, {"00\x1b\\", 2 * kMs}}, {}},
      {"a reply split inside its ST", {{"\x1b]11;x\x1b", 0}, {"\\z", 1 * kMs}}, {C('z')}},
      {"a reply split after its introducer", {{"\x1b]", 0}, {"11;x\x07z", 20 * kMs}}, {C('z')}},
      {"a DCS split after its P", {{"\x1bP", 0}, {"1$r0m\x1b\\z", 1 * kMs}}, {C('z')}},
      {"a UTF-8 introducer split", {{"\xc2", 0}, {"\x9d" "0;t\x07z", 1 * kMs}}, {C('z')}},
      {"Esc and ] within the timeout, then a pause: dropped as Alt+], then the keys",
       {{"\x1b", 0}, {"]", 10 * kMs}, {"12", 60 * kMs}}, {C('1'), C('2')}},
      {"Esc, a pause, then ] typed", {{"\x1b", 0}, {"]12", 30 * kMs}},
       {C(27), C(']'), C('1'), C('2')}},
      {"a string whose terminator was lost ends at a pause",
       {{"\x1b]11;rgb:0000", 0}, {"abc", 40 * kMs}}, {C('a'), C('b'), C('c')}},
      {"an ESC at a string's end, then a pause: its ST cut short",
       {{"\x1b]11;rgb:0000\x1b", 0}, {"ab", 40 * kMs}}, {C('a'), C('b')}},
      {"a string too long to hold, in reads, to its terminator",
       {{"\x1b]52;c;" + std::string(700, 'A'), 0},
        {std::string(700, 'A'), 1 * kMs},
        {std::string(700, 'A'), 2 * kMs},
        {"AA\x1b", 3 * kMs},
        {"\\z", 4 * kMs}},
       {C('z')}},
      {"a string too long to hold ends at a pause too",
       {{"\x1b]52;c;" + std::string(2000, 'A'), 0}, {"q", 30 * kMs}}, {C('q')}},
      {"Alt+Shift+P, then a digit after a pause", {{"\x1bP", 0}, {"1", 30 * kMs}},
       {X(25), C('1')}},
  };
  for (const TimedCase& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(Describe(Decode(decoder, c.chunks)), Describe(c.keys)) << c.what;
  }
}

TEST(KeyDecoder, ALoneEscWaitsForItsSilence) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 100 * kMs);
  EXPECT_TRUE(decoder.HasPending());
  EXPECT_EQ(decoder.Deadline(), 100 * kMs + KeyDecoder::kEscTimeoutNs);
  EXPECT_EQ(decoder.Next(100 * kMs), std::nullopt);
  EXPECT_EQ(decoder.Next(124 * kMs), std::nullopt);
  EXPECT_EQ(decoder.Next(125 * kMs), C(27));
  EXPECT_FALSE(decoder.HasPending());
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  EXPECT_EQ(decoder.Next(200 * kMs), std::nullopt);
}

// A string is held until its terminator or the pause that ends it; one too long to hold is
// dropped as it comes, so nothing stays held while the rest of it is still to come.
TEST(KeyDecoder, AControlStringIsHeldAtMostToItsBound) {
  KeyDecoder decoder;
  decoder.Feed("\x1b]11;rgb", 100 * kMs);
  EXPECT_EQ(decoder.Next(100 * kMs), std::nullopt);
  EXPECT_TRUE(decoder.HasPending());
  EXPECT_EQ(decoder.Deadline(), 100 * kMs + KeyDecoder::kEscTimeoutNs);
  EXPECT_EQ(decoder.Next(125 * kMs), std::nullopt);
  EXPECT_FALSE(decoder.HasPending());

  decoder.Feed("\x1b]52;c;" + std::string(5000, 'A'), 200 * kMs);
  EXPECT_EQ(decoder.Next(200 * kMs), std::nullopt);
  EXPECT_FALSE(decoder.HasPending());
  decoder.Feed(std::string(100, 'A') + "\x07z", 201 * kMs);
  EXPECT_EQ(decoder.Next(201 * kMs), C('z'));
}

// The rest of a string too long to hold ends at an ESC that starts something else, also when
// that ESC is the first byte of a read: the ESC is read afresh, and nothing before it is touched.
TEST(KeyDecoder, AStringTooLongToHoldEndsAtAnEscStartingTheNextRead) {
  const struct {
    const char* what;
    std::string next;
    std::vector<PcKey> keys;
  } cases[] = {
      {"Up", "\x1b[A", {X(72)}},
      {"Alt+D", "\x1b" "d", {X(32)}},
      {"ESC, then a pause: an ST cut short", "\x1b", {}},
      {"ST, then a letter", "\x1b\\q", {C('q')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder decoder;
    decoder.Feed("\x1b]52;c;" + std::string(2 * KeyDecoder::kMaxControlStringBytes, 'A'), 0);
    EXPECT_EQ(decoder.Next(0), std::nullopt);
    EXPECT_FALSE(decoder.HasPending());
    decoder.Feed(c.next, 1 * kMs);
    EXPECT_EQ(Describe(Decode(decoder, {}, kLater)), Describe(c.keys));
  }
}

// A terminal under a Latin-5 locale sends each letter as one byte; the decoder reads them in
// that codeset once told to, and only the characters the PC has a code for become keys.
TEST(KeyDecoder, InACodesetOfOneByteACharacterEachByteIsItsLetter) {
  const std::optional<SingleByteUpperHalf> latin5 = SingleByteCodeset("ISO-8859-9");
  ASSERT_TRUE(latin5.has_value());
  const Case cases[] = {
      // The six Turkish letters at their code page 857 codes, and others of code page 437.
      {"\xFC\xFE\xDE\xDD\xFD\xF0\xD0", {C(129), C(159), C(158), C(152), C(141), C(167), C(166)}},
      {"\xE7\xC7\xF6\xDC", {C(135), C(128), C(148), C(154)}},
      {"1\xFC" "2", {C('1'), C(129), C('2')}},
      // Bytes that UTF-8 would join are letters of their own here: Ã has no PC code, ¼ has.
      {"\xC3\xBC", {C(172)}},
      // 0xC2 is Â, no start of a C1 control; the C1 controls themselves are no keys.
      {"\xC2\x9D" "0;t\x07z", {C('0'), C(';'), C('t'), C(7), C('z')}},
      {"\x80\x9F", {}},
      // Keys and terminal strings are as ever.
      {"\x1b[A\x1b]11;rgb:0/0/0\x07\xFC", {X(72), C(129)}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    decoder.ReadCharactersIn(latin5);
    EXPECT_EQ(Describe(Decode(decoder, {{c.bytes, 0}})), Describe(c.keys))
        << "bytes: " << Printable(c.bytes);
  }
  // Told nothing, it reads UTF-8: the lone bytes are none.
  EXPECT_EQ(Describe(Decode("\xFC\xFE")), Describe({}));
}

TEST(KeyDecoder, CompleteKeysComeOneAtATimeWithoutWaiting) {
  KeyDecoder decoder;
  decoder.Feed("x\x1b[Ay", 0);
  EXPECT_EQ(decoder.Next(0), C('x'));
  EXPECT_EQ(decoder.Next(0), X(72));
  EXPECT_EQ(decoder.Next(0), C('y'));
  EXPECT_EQ(decoder.Next(0), std::nullopt);
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
}

TEST(KeyDecoder, CapsLockFollowsTheCaseOfAltLetters) {
  struct Step {
    std::string bytes;
    bool capsLock;
  };
  const Step steps[] = {
      {"\x1b" "d", false}, {"\x1b" "D", true}, {"a", true},  // a plain letter tells nothing
      {"\x1b[A", true},    {"\x1b" "s", false}, {"\x1b" "O", true},  // Alt+Shift+O, timed out
      {"\x1b" "o", false},
  };
  KeyDecoder decoder;
  EXPECT_EQ(decoder.flags(), 0);
  int64_t now = 0;
  for (const Step& step : steps) {
    now += kLater;
    Decode(decoder, {{step.bytes, now}}, now + kLater);
    EXPECT_EQ((decoder.flags() & kCapsLockBit) != 0, step.capsLock) << Printable(step.bytes);
    EXPECT_EQ(decoder.flags() & ~kCapsLockBit, 0);
  }
}

}  // namespace
}  // namespace pyx
