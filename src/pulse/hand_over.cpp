#include "pulse/hand_over.h"

#include <string>

#include "pulse_train/generator_screen.h"
#include "platform/pc/pc_colours.h"
#include "platform/services/keys.h"
#include "toolkit/run_control.h"

namespace pyx {
namespace {

constexpr char kPrompt[] = "Press any key or Esc";
constexpr int kPromptRow = 19, kPromptColumn = 30;
// Where the generator finds the cursor: one row below the line end that blanked the prompt.
constexpr int kHandOverRow = 21;

}  // namespace

void ShowGeneratorScreenAndHandOver(Context& context, const PulseDescription& description,
                                    const ParameterFileBytes& written) {
  Console& console = context.console;
  DrawGeneratorScreen(console, description);
  console.Locate(kPromptRow, kPromptColumn, 0, 0, 1);
  console.Colour(colour::Blink + colour::Black, colour::LightRed);
  console.Print(kPrompt);
  console.Colour(colour::LightGrey, colour::Blue);

  // F1 to F4 are the generator's keys, but here they are "any key"; an extended key's NUL
  // is enough. Its scan code stays owed: a failure's prompt below would take it as its answer.
  if (context.keyCharacters.WaitForOneKey() == key::Esc) RestartProgram();

  console.Locate(kPromptRow, 1);
  console.PrintLine(std::string(80, ' '));
  console.Colour(colour::LightGrey, colour::Blue);
  // While this screen waited, a second pyx in the folder may have written "file" for its own
  // train: the generator must run the one shown here.
  KeepParameterFile(context.files, written);
  context.programs.Check(kGeneratorProgram);
  console.Locate(kHandOverRow, 1);
  console.Flush();  // the generator starts on the screen as drawn
  HandOverTo(kGeneratorProgram);
}

}  // namespace pyx
