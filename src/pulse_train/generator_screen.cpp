#include "pulse_train/generator_screen.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "pulse_train/parameter_file.h"
#include "platform/pc/pc_colours.h"
#include "toolkit/number_text.h"
#include "toolkit/placed_text.h"

namespace pyx {
namespace {

constexpr char kTitle[] = "*** Square Wave Generator ***";
constexpr int kTitleColumn = 22;

// The wave between +12 V and -12 V with t1 and t2 marked, the labels of the description, and
// the keys the generator answers, all on blue. None overlaps another.
constexpr PlacedText kPieces[] = {
    {4, 25, "    ▐─ ", colour::LightGrey},
    {4, 32, "t1", colour::White},
    {4, 34, "  ─▌    ", colour::LightGrey},
    {5, 25, "    ┌───────┐       ┌─────┐   ", colour::LightGrey},
    {5, 55, "+ 12 V", colour::Red},
    {6, 25, "    │       │       │     │               ", colour::LightGrey},
    {7, 25, "  ──┼───────┼───────┼─────┼────────────────────┬─", colour::LightGrey},
    {7, 74, "►", colour::LightGrey},
    {7, 75, " Grnd", colour::LightGrey},
    {8, 25, "    │       │       │     │                  ──┴──  ", colour::LightGrey},
    {9, 25, "    ┘       └───────┘     └─  ", colour::LightGrey},
    {9, 55, "- 12 V", colour::LightGreen},
    {9, 61, "          ───   ", colour::LightGrey},
    {10, 25, "            ▐─ ", colour::LightGrey},
    {10, 40, "t2", colour::White},
    {10, 42, " ──▌                          ─ ", colour::LightGrey},
    {5, 1, "Current Description:", colour::Cyan},
    {6, 1, "t1=", colour::White},
    {6, 19, " µsec", colour::LightGrey},
    {7, 1, "t2=", colour::White},
    {7, 19, " µsec", colour::LightGrey},
    {8, 1, "Serial Port#=   ", colour::White},
    {13, 10, "F1=", colour::White},
    {13, 13, " Pause", colour::LightGrey},
    {14, 10, "F2=", colour::White},
    {14, 13, " Reverse the signal present", colour::LightGrey},
    {15, 10, "F3=", colour::White},
    {15, 13, " Increment 1 µs for t1 time", colour::LightGrey},
    {16, 10, "F4=", colour::White},
    {16, 13, " Increment 1 µs for t2 time", colour::LightGrey},
    {17, 10, "Esc=", colour::White},
    {17, 14, " Cancel", colour::LightGrey},
};

constexpr int kT1Row = 6, kT2Row = 7, kTimeColumn = 4;
constexpr int kPortRow = 8, kPortColumn = 17;
constexpr size_t kTimeWidth = 15;  // "###,###,###,###"

// A time in "###,###,###,###": whole microseconds, brought there the same way as in the
// parameter file so the screen shows what the generator runs, right-aligned with a comma between
// groups of three. A number too wide for the field gets a leading "%" and runs on past it.
std::string FormatTime(double microseconds) {
  const double whole = RoundHalfToEven(microseconds);
  std::string text;
  if (std::isfinite(whole) && std::fabs(whole) < 1e15) {
    text = WithCommas(static_cast<uint64_t>(std::fabs(whole)));
    if (whole < 0) text.insert(0, "-");
  } else {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", whole);
    text = buffer;
  }
  if (text.size() > kTimeWidth) return "%" + text;
  return std::string(kTimeWidth - text.size(), ' ') + text;
}

void Put(Console& console, int row, int column, const std::string& pcText, int foreground) {
  console.Locate(row, column);
  console.Colour(foreground, colour::Blue);
  console.Print(pcText);
}

}  // namespace

void DrawGeneratorScreen(Console& console, const PulseDescription& description) {
  console.Colour(colour::White, colour::Blue);
  console.ClearScreen();
  console.Tab(kTitleColumn);
  console.PrintLine(kTitle);
  // The values first: a time too wide for its field runs on under " µsec", which stays.
  Put(console, kT1Row, kTimeColumn, FormatTime(description.t1), colour::LightGrey);
  Put(console, kT2Row, kTimeColumn, FormatTime(description.t2), colour::LightGrey);
  console.Locate(kPortRow, kPortColumn);
  console.Colour(colour::LightGrey, colour::Blue);
  console.PrintNumber(description.port);
  console.Colour(std::nullopt, colour::Blue);
  for (const PlacedText& piece : kPieces) PrintAt(console, piece);
}

}  // namespace pyx
