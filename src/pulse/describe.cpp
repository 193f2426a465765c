#include "pulse/describe.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/pc_colours.h"
#include "pulse/hand_over.h"
#include "pulse/number_reader.h"
#include "pulse/parameter_file.h"
#include "shell/run_control.h"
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

constexpr char kKeyPrompt[] = "Press any key when ready....";
constexpr int kKeyPromptRow = 21, kKeyPromptColumn = 15;

constexpr char kRejectTune[] = "o0 l5 t80 e";

constexpr double kShortestTime = 1;
constexpr double kLongestTime = 2146999999;

enum class Field { PulseDuration, InterPulseTime, Port, Answer };

struct FieldPlace {
  int row;
  int width;  // room for width - 2 characters
};
constexpr int kFieldColumn = 38;
constexpr int kFieldBlanks = 28;  // columns 38 to 65, the rest of the window's inside

FieldPlace PlaceOf(Field field) {
  switch (field) {
    case Field::PulseDuration: return {17, 29};
    case Field::InterPulseTime: return {18, 29};
    case Field::Port: return {19, 4};
    case Field::Answer: return {20, 3};
  }
  return {17, 29};
}

Field Previous(Field field) {
  switch (field) {
    case Field::PulseDuration:
    case Field::InterPulseTime: return Field::PulseDuration;
    case Field::Port: return Field::InterPulseTime;
    case Field::Answer: return Field::Port;
  }
  return Field::PulseDuration;
}

void DrawForm(Console& console) {
  console.Colour(colour::White);
  console.Locate(kModeRow, kModeColumn);
  console.Print(kModeIndicator);
  DrawWindow(console, kWindowTop, kWindowLeft, kWindowWidth, kWindowHeight, colour::Black,
             kWindowDraw);
  for (const PlacedText& piece : kFormPieces) PrintAt(console, piece);
}

// The field's text, blanks at both ends removed.
std::string TakeField(Context& context, Field field) {
  const FieldPlace place = PlaceOf(field);
  context.console.Locate(place.row, kFieldColumn);
  context.console.Colour(colour::LightGreen);
  context.console.Print(std::string(kFieldBlanks, ' '));
  std::string text;
  int row = place.row;
  int column = kFieldColumn;
  EnterText(context, text, row, column, place.width);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool IsTimeInRange(double microseconds) {
  return microseconds >= kShortestTime && microseconds <= kLongestTime;
}

// The field the checks send the user back to, or none when the description is sound.
std::optional<Field> FirstRefusedField(const PulseDescription& description, double port,
                                       const PortTable& portTable) {
  if (!IsTimeInRange(description.t1)) return Field::PulseDuration;
  if (!IsTimeInRange(description.t2)) return Field::InterPulseTime;
  if (!(port >= 1 && port <= 4)) return Field::Port;
  if (portTable.entry(static_cast<int>(RoundHalfToEven(port))) == 0) return Field::Port;
  return std::nullopt;
}

// The port as a whole number, held within int's range so that any typed value can be stored.
int WholePort(double port) {
  return static_cast<int>(std::clamp(RoundHalfToEven(port), -1e9, 1e9));
}

}  // namespace

void DescribePulse(Context& context, const PortTable& portTable, PulseDescription& description) {
  double port = 0;  // as typed; the description holds it as a whole number
  bool drawForm = true;
  Field field = Field::PulseDuration;
  for (;;) {
    if (drawForm) {
      DrawForm(context.console);
      field = Field::PulseDuration;
      drawForm = false;
    }
    const std::string text = TakeField(context, field);
    const uint8_t first = text.empty() ? 0 : static_cast<uint8_t>(text[0]);
    if (text.size() == 1 && first == kEnteredEsc) RestartProgram();
    if (first == kEnteredUp) {
      field = Previous(field);
      continue;
    }
    switch (field) {
      case Field::PulseDuration:
        description.t1 = ReadNumber(text);
        field = Field::InterPulseTime;
        continue;
      case Field::InterPulseTime:
        description.t2 = ReadNumber(text);
        field = Field::Port;
        continue;
      case Field::Port:
        port = ReadNumber(text);
        description.port = WholePort(port);
        field = Field::Answer;
        continue;
      case Field::Answer:
        break;
    }
    if (first == kEnteredDown) continue;
    const std::string answer = UpperCase(text);
    if (answer == "N") {
      drawForm = true;
      continue;
    }
    if (answer != "Y") continue;
    if (const std::optional<Field> refused = FirstRefusedField(description, port, portTable)) {
      context.sound.PlayTune(kRejectTune);
      field = *refused;
      continue;
    }
    break;
  }

  const ParameterFileBytes bytes =
      EncodeParameterFile(description, portTable.entry(description.port));
  WriteParameterFile(context.files, bytes);
  ReadBackParameterFile(context.files, bytes);
  context.console.Colour(colour::Black);
  context.console.Locate(kKeyPromptRow, kKeyPromptColumn);
  context.console.Print(kKeyPrompt);
  // Not examined, and keys typed earlier still count. An extended key's scan code stays
  // pending: it is the first key the generator screen reads.
  context.keyboard.WaitForOneKey();
  ShowGeneratorScreenAndHandOver(context, description);
}

}  // namespace pyx
