#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sound_cues/music_string.h"
#include "platform/pc/pc_colours.h"
#include "platform/services/keys.h"
#include "toolkit/run_control.h"
#include "support/screen_check.h"
#include "support/test_context.h"
#include "support/test_platform.h"
#include "toolkit/draw_window.h"
#include "wave/scan_ports.h"

namespace pyx {
namespace {

using test::CellsAre;

// The scan tune (A 880, B 988) and the low tune of an absent port (E 82).
constexpr int kScanA = 880, kScanB = 988, kAbsentE = 82;

std::string Times(int count, const std::string& text) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

struct PortReport : ::testing::Test {
  test::TestPlatform platform;

  // The Scan pull-down, its highlight colour left current as the dispatch leaves it.
  void OpenScanPullDown() {
    PaintDesktop(platform.console, 1, 1, 80, 25);
    DrawWindow(platform.console, 2, 32, 25, 1, colour::LightGreen, kWindowDraw);
    platform.console.Colour(colour::Black, colour::LightGreen);
  }
  // Runs the report; true when it ended in RestartProgram.
  bool Run() { return RunOn(platform.context); }
  static bool RunOn(Context& context) {
    try {
      ScanPorts(context);
    } catch (const RestartRequest&) {
      return true;
    } catch (const ScriptExhausted&) {
      return false;
    }
    return false;
  }
  std::vector<int> Frequencies() const {
    std::vector<int> found;
    for (const ToneSegment& tone : platform.speaker.tones()) found.push_back(tone.frequencyHz);
    return found;
  }
};

// The indicator on the pull-down's green, the window, the header and the row labels.
void ExpectFrame(const ScreenBuffer& s) {
  EXPECT_TRUE(CellsAre(s, 1, 70, " Scan ports", 15, 2));
  EXPECT_TRUE(CellsAre(s, 7, 12, "╔" + Times(42, "═") + "╗", 13, 7));
  EXPECT_TRUE(CellsAre(s, 8, 14, "Com#    Segment  Offset(hex)  Offset(dec)", 0, 7));
  EXPECT_TRUE(CellsAre(s, 9, 14, "═════   ═══════  ═══════════  ═══════════", 0, 7));
  for (int k = 1; k <= 4; ++k) {
    EXPECT_TRUE(CellsAre(s, 9 + k, 12, "║", 13, 7));
    EXPECT_TRUE(CellsAre(s, 9 + k, 14, " " + std::to_string(k) + " ", 0, 7));
    EXPECT_TRUE(CellsAre(s, 9 + k, 55, "║", 13, 7));
  }
  EXPECT_TRUE(CellsAre(s, 14, 12, "╚" + Times(42, "═") + "╝", 13, 7));
  for (int row = 8; row <= 14; ++row) EXPECT_TRUE(CellsAre(s, row, 56, "░", 7, 0));
  EXPECT_TRUE(CellsAre(s, 15, 14, Times(43, "░"), 7, 0));
}

// A present port's row: the mark left in red, the segment and hex in black on 15 (shown as 7),
// then the decimal with its blanks at column 44.
void ExpectPresentRow(const ScreenBuffer& s, int port, const std::string& hex,
                      const std::string& decimal) {
  const int row = 9 + port;
  EXPECT_TRUE(CellsAre(s, row, 13, "√", 4, 7));
  EXPECT_TRUE(CellsAre(s, row, 24, "0000     " + hex + "h", 0, 7));
  EXPECT_TRUE(CellsAre(s, row, 44, " " + decimal + " ", 0, 7));
}

void ExpectAbsentRow(const ScreenBuffer& s, int port) {
  const int row = 9 + port;
  EXPECT_TRUE(CellsAre(s, row, 13, " ", 4, 7));  // the mark taken away
  EXPECT_TRUE(CellsAre(s, row, 24, "   Unavailable...!", 0, 7, true));
  EXPECT_TRUE(CellsAre(s, row, 42, Times(13, " "), 13, 7));  // the window's blanks beyond
}

TEST_F(PortReport, AllAbsentGivesFourBlinkingRowsFourLowTunesAndNoMark) {
  OpenScanPullDown();
  platform.memory.SetBiosPorts({0, 0, 0, 0});
  platform.keys.AddChar('x');
  EXPECT_TRUE(Run());
  const ScreenBuffer& s = platform.console.screen();
  ExpectFrame(s);
  for (int port = 1; port <= 4; ++port) ExpectAbsentRow(s, port);
  for (int row = 10; row <= 13; ++row) EXPECT_EQ(test::RowText(s, row, 13, 13), " ");
  EXPECT_EQ(Frequencies(), (std::vector<int>{kScanA, kScanB, kAbsentE, kScanA, kScanB, kAbsentE,
                                             kScanA, kScanB, kAbsentE, kScanA, kScanB, kAbsentE}));
}

struct AddressCase {
  uint16_t base;
  const char* hex;
  const char* decimal;
};

// The address as the BIOS holds it (not the + 4 of the PortTable), hex in upper case without
// leading zeros, decimal as a number prints.
TEST_F(PortReport, PresentPortsShowTheirBaseAddressInHexAndDecimal) {
  const AddressCase cases[] = {
      {0x03F8, "3F8", "1016"}, {0x02E8, "2E8", "744"}, {0x0300, "300", "768"},  // low byte 0
      {0x0001, "1", "1"},      {0x00FF, "FF", "255"},  {0xFFFF, "FFFF", "65535"},
      {0xABCD, "ABCD", "43981"},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.hex);
    test::TestPlatform fresh;
    fresh.memory.SetBiosPorts({0, c.base, 0, 0});
    fresh.keys.AddChar(key::Enter);
    EXPECT_TRUE(RunOn(fresh.context));
    const ScreenBuffer& s = fresh.console.screen();
    ExpectPresentRow(s, 2, c.hex, c.decimal);
    ExpectAbsentRow(s, 1);
    ExpectAbsentRow(s, 3);
  }
}

TEST_F(PortReport, MixedTableScreenCellByCell) {
  OpenScanPullDown();
  const ScreenBuffer before = platform.console.screen();
  platform.memory.SetBiosPorts({0x03F8, 0, 0x0300, 0x02E8});
  platform.keys.AddChar(' ');
  EXPECT_TRUE(Run());
  const ScreenBuffer& s = platform.console.screen();
  ExpectFrame(s);
  ExpectPresentRow(s, 1, "3F8", "1016");
  ExpectAbsentRow(s, 2);
  ExpectPresentRow(s, 3, "300", "768");
  ExpectPresentRow(s, 4, "2E8", "744");
  EXPECT_EQ(test::RowText(s, 13, 12, 56),
            "║√ 4" + Times(8, " ") + "0000     2E8h" + Times(7, " ") + " 744 " + Times(6, " ") + "║░");
  EXPECT_EQ(Frequencies(), (std::vector<int>{kScanA, kScanB, kScanA, kScanB, kAbsentE, kScanA,
                                             kScanB, kScanA, kScanB}));
  // Nothing outside the window and the indicator is touched; the pull-down stays.
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      const bool window = row >= 7 && row <= 15 && column >= 12 && column <= 56;
      const bool indicator = row == 1 && column >= 70;
      if (!window && !indicator) {
        ASSERT_EQ(s.at(row, column), before.at(row, column)) << row << "," << column;
      }
    }
}

// Rows strictly 1 to 4, each complete before the next mark: each port's word is read, low
// byte first, just before its mark and tune, and its result is on the screen before the next.
TEST_F(PortReport, RowsInOrderEachCompleteBeforeTheNext) {
  struct Event {
    char what;  // 'r' a byte read, 't' a tone
    uint32_t detail;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> events;
  std::vector<ScreenBuffer> atScanTune;  // the screen as each scan tune starts
  struct ReadLog : MemoryBytes {
    FakeMemory& inner;
    std::vector<Event>& events;
    ReadLog(FakeMemory& memory, std::vector<Event>& log) : inner(memory), events(log) {}
    uint8_t ReadByte(uint32_t address) override {
      events.push_back({'r', address});
      return inner.ReadByte(address);
    }
  } memory(platform.memory, events);
  struct ToneLog : Speaker {
    std::vector<Event>& events;
    std::vector<ScreenBuffer>& screens;
    const Console& console;
    ToneLog(std::vector<Event>& log, std::vector<ScreenBuffer>& shots, const Console& c)
        : events(log), screens(shots), console(c) {}
    void Play(const ToneSegment& tone) override {
      events.push_back({'t', static_cast<uint32_t>(tone.frequencyHz)});
      if (tone.frequencyHz == kScanA) screens.push_back(console.screen());
    }
  } speaker(events, atScanTune, platform.console);
  SoundCues sound(speaker, platform.clock);
  test::TestContext context{platform, {.memory = &memory, .sound = &sound}};
  platform.memory.SetBiosPorts({0x03F8, 0, 0x03E8, 0});
  platform.keys.AddChar('q');
  EXPECT_TRUE(RunOn(context));
  const std::vector<Event> expected = {
      {'r', 0x400}, {'r', 0x401}, {'t', kScanA}, {'t', kScanB},
      {'r', 0x402}, {'r', 0x403}, {'t', kScanA}, {'t', kScanB}, {'t', kAbsentE},
      {'r', 0x404}, {'r', 0x405}, {'t', kScanA}, {'t', kScanB},
      {'r', 0x406}, {'r', 0x407}, {'t', kScanA}, {'t', kScanB}, {'t', kAbsentE},
  };
  EXPECT_EQ(events, expected);
  ASSERT_EQ(atScanTune.size(), 4u);
  const std::string results[] = {"0000     3F8h", "   Unavailable...!", "0000     3E8h"};
  for (int port = 1; port <= 4; ++port) {
    SCOPED_TRACE(port);
    const ScreenBuffer& s = atScanTune[port - 1];
    for (int done = 1; done < port; ++done) {
      const std::string& result = results[done - 1];
      EXPECT_EQ(test::RowText(s, 9 + done, 24, 23 + static_cast<int>(result.size())), result);
    }
    EXPECT_TRUE(CellsAre(s, 9 + port, 13, "√", 4, 7));
    for (int row = 9 + port; row <= 13; ++row)
      EXPECT_EQ(test::RowText(s, row, 24, 54), Times(31, " ")) << "row " << row;
    for (int row = 10 + port; row <= 13; ++row) EXPECT_TRUE(CellsAre(s, row, 13, " ", 13, 7));
  }
}

// Each scan tune holds 47 units (121.0 ms); the pause of 2001 passes (2.001 ms) follows it,
// inside its closing silence, so the next row's tune starts 50 units after the last began.
TEST_F(PortReport, TunesAndThePauseSetThePace) {
  platform.memory.SetBiosPorts({0x03F8, 0x02F8, 0, 0x02E8});
  platform.keys.AddChar('q');
  EXPECT_TRUE(Run());
  const int64_t unit = kSpeakerUnitNs;
  const auto& tones = platform.speaker.tones();
  ASSERT_EQ(tones.size(), 9u);
  EXPECT_EQ(tones[0], (ToneSegment{kScanA, 0, 22 * unit}));
  EXPECT_EQ(tones[1], (ToneSegment{kScanB, 25 * unit, 47 * unit}));
  EXPECT_EQ(tones[2].startNs, 50 * unit);
  // Port 3 is absent: its low tune (105 units, 270.3 ms) after the scan tune's silence.
  EXPECT_EQ(tones[4], (ToneSegment{kScanA, 100 * unit, 122 * unit}));
  EXPECT_EQ(tones[6], (ToneSegment{kAbsentE, 150 * unit, 255 * unit}));
  EXPECT_EQ(tones[7].startNs, 270 * unit);  // after the low tune's 15 units of silence
  // The last port is present: the key is waited for after its pause.
  EXPECT_EQ(platform.clock.NowNs(), tones[8].stopNs + 2001 * kNanosPerMicro);
}

// The key that ends the report does nothing else, not even an extended key's scan code.
TEST_F(PortReport, TheKeyThatEndsTheReportIsTakenWhole) {
  const PcKey keys[] = {PcKey::Char('x'), PcKey::Char(key::Esc), PcKey::Extended(key::F1),
                        PcKey::Extended(key::AltW), PcKey::Extended(key::Down)};
  for (const PcKey& key : keys) {
    SCOPED_TRACE(::testing::PrintToString(key.text()));
    test::TestPlatform fresh;
    fresh.keys.Add(key);
    EXPECT_TRUE(RunOn(fresh.context));
    EXPECT_EQ(fresh.keys.remaining(), 0u);
    // Nor is a scan code owed to the next read of one character.
    fresh.keys.AddChar('q');
    EXPECT_EQ(fresh.keyCharacters.WaitForOneKey(), 'q');
  }
}

}  // namespace
}  // namespace pyx
