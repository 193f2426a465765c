#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services/keys.h"
#include "support/test_platform.h"

namespace pyx {
namespace {

// Keys read one character at a time: an extended key is its NUL, then its scan code, which
// comes without a key being read; the whole-key reads in between neither see nor take it.
TEST(KeyCharacters, AnExtendedKeyIsItsNulThenItsScanCode) {
  struct Case {
    const char* what;
    std::vector<PcKey> typed;
    std::string read;  // one character a read
  };
  const Case cases[] = {
      {"characters as themselves", {PcKey::Char('a'), PcKey::Char(key::Esc)}, "a\x1b"},
      {"F1, then a character",
       {PcKey::Extended(key::F1), PcKey::Char('b')},
       std::string{'\0', static_cast<char>(key::F1), 'b'}},
      {"Alt+] gives scan code 27, which reads as Esc",
       {PcKey::Extended(27)},
       std::string{'\0', '\x1b'}},
      {"two extended keys", {PcKey::Extended(key::Up), PcKey::Extended(key::Down)},
       std::string{'\0', static_cast<char>(key::Up), '\0', static_cast<char>(key::Down)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestPlatform platform;
    for (const PcKey& key : c.typed) platform.keys.Add(key);
    std::string read;
    for (size_t i = 0; i < c.read.size(); ++i) read += platform.keyCharacters.WaitForOneKey();
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(platform.keys.remaining(), 0u);
  }
}

TEST(KeyCharacters, TheOwedScanCodeWaitsOutWholeKeyReads) {
  test::TestPlatform platform;
  platform.keys.Add(PcKey::Extended(key::F2));
  platform.keys.AddChar('w');
  EXPECT_EQ(platform.keyCharacters.WaitForOneKey(), '\0');
  EXPECT_EQ(platform.keyboard.WaitForKey(), PcKey::Char('w'));
  EXPECT_EQ(platform.keyCharacters.WaitForOneKey(), static_cast<char>(key::F2));
}

}  // namespace
}  // namespace pyx
