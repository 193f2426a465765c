#include "shell/main_menu.h"

#include "platform/keys.h"
#include "platform/pc_colours.h"
#include "shell/main_screen.h"
#include "shell/run_control.h"

namespace pyx {

// A first wait on the main screen: Space opens and closes the logo window, Esc or Alt+E ends.
void RunMainMenu(Context& context, RunState&, std::optional<std::string>) {
  bool logoOpen = false;
  for (;;) {
    const std::string key = context.keyboard.WaitForKey();
    if (key == " ") {
      if (logoOpen) CloseLogoWindow(context.console);
      else OpenLogoWindow(context.console);
      logoOpen = !logoOpen;
    } else if (key == std::string(1, key::Esc) || key == ExtendedKeyText(key::AltE)) {
      context.console.Colour(colour::LightGrey, colour::Black);
      context.console.ClearScreen();
      EndProgram(0);
    }
  }
}

}  // namespace pyx
