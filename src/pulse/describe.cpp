/*
 * Asks for a pulse description field by field until it is confirmed and accepted, then saves it,
 * waits for a key and hands over to the generator screen. One loop drives it all: each pass takes
 * the text of one field, and the field variable decides where that text goes and what is asked
 * next.
 */
#include "pulse/describe.h"

#include <optional>
#include <string>

#include "platform/pc/pc_colours.h"
#include "pulse/describe_checks.h"
#include "pulse/describe_file.h"
#include "pulse/describe_form.h"
#include "pulse/hand_over.h"
#include "pulse/number_reader.h"
#include "toolkit/run_control.h"
#include "toolkit/hand_back.h"

namespace pyx {
namespace {

constexpr char kKeyPrompt[] = "Press any key when ready....";
constexpr int kKeyPromptRow = 21, kKeyPromptColumn = 15;

constexpr char kRejectTune[] = "o0 l5 t80 e";

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

void DescribePulse(Context& context, const PortTable& portTable, PulseDescription& description) {
  double port = 0;  // as typed; the description holds it as a whole number
  bool drawForm = true;
  FormField field = FormField::PulseDuration;
  for (;;) {
    if (drawForm) {
      DrawDescribeForm(context.console);
      field = FormField::PulseDuration;
      drawForm = false;
    }
    const std::string text = TakeFormField(context, field);
    const uint8_t first = text.empty() ? 0 : static_cast<uint8_t>(text[0]);
    if (text.size() == 1 && first == kEnteredEsc) RestartProgram();
    // Tested before the switch, so going back stores nothing in the field being left.
    if (first == kEnteredUp) {
      field = PreviousField(field);
      continue;
    }
    switch (field) {
      case FormField::PulseDuration:
        description.t1 = ReadNumber(text);
        field = FormField::InterPulseTime;
        continue;
      case FormField::InterPulseTime:
        description.t2 = ReadNumber(text);
        field = FormField::Port;
        continue;
      case FormField::Port:
        port = ReadNumber(text);
        description.port = WholePort(port);
        field = FormField::Answer;
        continue;
      case FormField::Answer:
        break;
    }
    // The answer is the last field, so Down asks for it again.
    if (first == kEnteredDown) continue;
    const std::string answer = UpperCase(text);
    // The form starts over at the first field; any answer but Y or N just repeats the question.
    if (answer == "N") {
      drawForm = true;
      continue;
    }
    if (answer != "Y") continue;
    // The port is also passed as typed, because the description holds only the whole number. A
    // refusal leaves the form on screen and moves to the refused field; from there the later
    // fields are asked again, down to the answer.
    if (const std::optional<FormField> refused = FirstRefusedField(description, port, portTable)) {
      context.sound.PlayTune(kRejectTune);
      field = *refused;
      continue;
    }
    break;
  }

  // Saved before the prompt, since the hand-over needs the bytes written.
  const ParameterFileBytes written = SaveDescription(context.files, portTable, description);
  context.console.Colour(colour::Black);
  context.console.Locate(kKeyPromptRow, kKeyPromptColumn);
  context.console.Print(kKeyPrompt);
  // Not examined, and keys typed earlier still count. An extended key's scan code is owed: it
  // is the first key the generator screen reads.
  context.keyCharacters.WaitForOneKey();
  ShowGeneratorScreenAndHandOver(context, description, written);
}

}  // namespace pyx
