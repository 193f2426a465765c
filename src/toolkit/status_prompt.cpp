#include "toolkit/status_prompt.h"

#include "platform/pc/pc_colours.h"
#include "platform/pc/screen_buffer.h"
#include "toolkit/draw_window.h"

namespace pyx {
namespace {

constexpr int kStatusRow = kScreenRows;
constexpr const char* kPromptTune = "t100 l20 o2 aca";

}  // namespace

void StatusPrompt(Context& context, std::string& text) {
  Console& console = context.console;
  const int savedRow = console.CursorRow();
  const int savedColumn = console.CursorColumn();

  console.Colour(colour::White, colour::Red);
  console.Locate(kStatusRow, 1);
  console.Print(std::string(kScreenColumns, ' '));
  console.Locate(kStatusRow, 1);
  // The tune holds the caller; the blank red row is on the screen while it plays.
  console.Flush();
  context.sound.PlayTune(kPromptTune);
  console.Print(text);
  text.assign(1, context.keyCharacters.WaitForOneKey());

  console.Colour(colour::Blue, colour::LightGrey);
  console.Locate(kStatusRow, 1);
  console.Print(std::string(kScreenColumns, kDesktopShade));
  console.Locate(savedRow, savedColumn);
}

}  // namespace pyx
