/*
 * Draws the whole form, then takes the text of one field per call. No state is kept here, so the
 * caller sets the order of the fields and must draw the form first: taking a field repaints only
 * that field's blanks. The rows in PlaceOf have to match the prompt rows in kFormPieces.
 */
#include "pulse/describe_form.h"

#include "platform/pc/pc_colours.h"
#include "toolkit/draw_window.h"
#include "toolkit/enter_text.h"
#include "toolkit/placed_text.h"

namespace pyx {
namespace {

constexpr char kModeIndicator[] = " Describe ";
constexpr int kModeRow = 1, kModeColumn = 70;

constexpr int kWindowTop = 7, kWindowLeft = 14, kWindowWidth = 49, kWindowHeight = 14;

// The title in the top frame, the pulse train, the note and the prompts.
constexpr PlacedText kFormPieces[] = {
    {7, 51, "╢", colour::DarkGrey},
    {7, 52, " Description ", colour::Red},
    {7, 65, "╟", colour::DarkGrey},
    {8, 15, "    ▐─ t1  ─▌    ", colour::DarkGrey},
    {9, 15, "    ┌───────┐       ┌─────┐   +12 Vcc", colour::DarkGrey},
    {10, 15, "    │       │       │     │               ", colour::DarkGrey},
    {11, 15, "  ──┼───────┼───────┼─────┼─────────────┬─► Grnd", colour::DarkGrey},
    {12, 15, "    │       │       │     │           ──┴──  ", colour::DarkGrey},
    {13, 15, "    ┘       └───────┘     └─  -12 Vcc  ───   ", colour::DarkGrey},
    {14, 15, "            ▐─ t2 ──▌                   ─ ", colour::DarkGrey},
    {16, 15, "t1 and t2  must be given between 1-2146999999 µsec", colour::DarkGrey},
    {17, 15, "Pulse duration    (t1): ", colour::LightGreen},
    {18, 15, "Inter-pulse time  (t2): ", colour::LightGreen},
    {19, 15, "Serial Port#          : ", colour::LightGreen},
    {20, 15, "Start to sending (Y/N):", colour::LightGreen},
};

struct FieldPlace {
  int row;
  int width;  // room for width - 2 characters
};
constexpr int kFieldColumn = 38;
constexpr int kFieldBlanks = 28;  // columns 38 to 65, the rest of the window's inside

// With two columns of each width not usable, 29 leaves 27 characters for a time, 4 leaves two for
// the port and 3 leaves one for the answer.
FieldPlace PlaceOf(FormField field) {
  switch (field) {
    case FormField::PulseDuration: return {17, 29};
    case FormField::InterPulseTime: return {18, 29};
    case FormField::Port: return {19, 4};
    case FormField::Answer: return {20, 3};
  }
  return {17, 29};
}

}  // namespace

void DrawDescribeForm(Console& console) {
  console.Colour(colour::White);
  console.Locate(kModeRow, kModeColumn);
  console.Print(kModeIndicator);
  // The window goes first because the title pieces overwrite part of its top frame, row 7.
  DrawWindow(console, kWindowTop, kWindowLeft, kWindowWidth, kWindowHeight, colour::Black,
             kWindowDraw);
  for (const PlacedText& piece : kFormPieces) PrintAt(console, piece);
}

std::string TakeFormField(Context& context, FormField field) {
  const FieldPlace place = PlaceOf(field);
  context.console.Locate(place.row, kFieldColumn);
  context.console.Colour(colour::LightGreen);
  // Clears the full 28 columns even for the narrow fields, so nothing of an earlier entry stays
  // visible.
  context.console.Print(std::string(kFieldBlanks, ' '));
  std::string text;
  int row = place.row;
  int column = kFieldColumn;
  EnterText(context, text, row, column, place.width);
  const size_t first = text.find_first_not_of(' ');
  // Empty or all-blank text must leave here: substr throws when its start is npos.
  if (first == std::string::npos) return {};
  // For "  12 " first is 2 and the last non-blank is 3, which gives a length of 2.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

FormField PreviousField(FormField field) {
  switch (field) {
    case FormField::PulseDuration:
    case FormField::InterPulseTime: return FormField::PulseDuration;
    case FormField::Port: return FormField::InterPulseTime;
    case FormField::Answer: return FormField::Port;
  }
  return FormField::PulseDuration;
}

}  // namespace pyx
