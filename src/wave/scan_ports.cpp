#include "wave/scan_ports.h"

#include <string>
#include <string_view>

#include "platform/pc/code_page.h"
#include "platform/pc/pc_colours.h"
#include "platform/services/memory_bytes.h"
#include "ports/port_table.h"
#include "toolkit/run_control.h"
#include "toolkit/draw_window.h"
#include "toolkit/number_text.h"
#include "toolkit/placed_text.h"

namespace pyx {
namespace {

constexpr PlacedText kModeIndicator = {1, 70, " Scan ports"};

constexpr WindowPlace kWindow = {7, 12, 40, 6};

constexpr PlacedText kHeading[] = {
    {8, 14, "Com#    Segment  Offset(hex)  Offset(dec)"},
    {9, 14, "═════   ═══════  ═══════════  ═══════════"},
    {10, 14, " 1 "},
    {11, 14, " 2 "},
    {12, 14, " 3 "},
    {13, 14, " 4 "},
};

constexpr int kFirstPortRow = 10;  // COM1; COMk is on row 9 + k
constexpr int kMarkColumn = 13;
constexpr int kAddressColumn = 24;
constexpr int kDecimalColumn = 44;
constexpr std::string_view kScanMark = "√";
constexpr std::string_view kSegment = "0000     ";
constexpr std::string_view kUnavailable = "   Unavailable...!";
constexpr std::string_view kScanTune = "o3 l20 t180 ab";
constexpr std::string_view kAbsentTune = "o0 l10 t80 e";

// The pause between the mark and the result is an empty count of 2001 passes; each pass is
// given 1 us on the clock, 2.001 ms in all. The tune before it sets the pace of the scan.
constexpr int64_t kPausePasses = 2001;
constexpr int64_t kPausePassNs = 1 * kNanosPerMicro;

void PrintScanMark(Console& console, int row, std::string_view mark) {
  console.Locate(row, kMarkColumn);
  console.Colour(colour::Red);
  console.Print(PcText(mark));
}

void ReportPort(Context& context, int port) {
  Console& console = context.console;
  const int row = kFirstPortRow + port - 1;
  const uint16_t base = BiosPortWord(context.memory, port);

  PrintScanMark(console, row, kScanMark);
  context.sound.PlayTune(kScanTune);
  context.clock.SleepFor(kPausePasses * kPausePassNs);

  console.Colour(colour::Black, colour::White);
  if (base != 0) {
    console.Locate(row, kAddressColumn);
    console.Print(PcText(kSegment));
    console.Print(HexWithH(base));
    console.Locate(row, kDecimalColumn);
    console.PrintNumber(base, true);
    PrintScanMark(console, row, kScanMark);  // it stays: the port is there
  } else {
    console.Locate(row, kAddressColumn);
    console.Colour(colour::Blink | colour::Black, colour::LightGrey);
    console.PrintLine(PcText(kUnavailable));
    context.sound.PlayTune(kAbsentTune);
    PrintScanMark(console, row, " ");  // a blank takes the mark away
  }
}

}  // namespace

void ScanPorts(Context& context) {
  Console& console = context.console;
  console.Colour(colour::White);
  PrintAt(console, kModeIndicator, true);

  DrawWindow(console, kWindow.top, kWindow.left, kWindow.width, kWindow.height,
             colour::LightMagenta, kWindowDraw);

  console.Colour(colour::Black);
  for (const PlacedText& line : kHeading) PrintAt(console, line, true);

  for (int port = 1; port <= 4; ++port) ReportPort(context, port);

  // The key ends the report and nothing else: the whole key is taken, so that an extended key's
  // scan code does not reach the menu after the restart.
  context.keyboard.WaitForKey();
  RestartProgram();
}

}  // namespace pyx
