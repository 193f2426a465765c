/*
 * Queues timed keys on the fake platform, runs the command on them and turns whatever stops it
 * into a short text for the tests to compare. Type cuts a script into keys for Press, while
 * Describe and ShowGenerator pass their step to Ending, which catches the exceptions. Keys go in
 * before the command starts, because running out of them is what stops it at a waiting field.
 */
#include "form_run.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/pc/pc_colours.h"
#include "pulse/describe.h"
#include "pulse/hand_over.h"
#include "toolkit/run_control.h"

namespace pyx::test {

FormRun::FormRun() {
  ports.set(1, 0x3FC);
  ports.set(3, 0x3EC);
  ports.set(4, 0x2EC);
}

void FormRun::Press(PcKey key) {
  // A key falls due one second after the later of the last due time and the clock: with the clock
  // at 0, three keys come at 1, 2 and 3 s, and a key added after a run still lies ahead of the
  // clock.
  nextDueNs_ = std::max(nextDueNs_, platform.clock.NowNs()) + kNanosPerSecond;
  platform.keys.Add(key, nextDueNs_);
}

void FormRun::Type(std::string_view script) {
  struct Token {
    std::string_view text;
    PcKey key;
  };
  const Token tokens[] = {{"⏎", PcKey::Char(key::Enter)},
                          {"⎋", PcKey::Char(key::Esc)},
                          {"↑", PcKey::Extended(key::Up)},
                          {"↓", PcKey::Extended(key::Down)}};
  while (!script.empty()) {
    bool matched = false;
    for (const Token& token : tokens) {
      // The marks take several bytes in UTF-8, so a whole mark is tried before a single byte is
      // typed.
      if (script.starts_with(token.text)) {
        Press(token.key);
        script.remove_prefix(token.text.size());
        matched = true;
        break;
      }
    }
    if (!matched) {
      Press(PcKey::Char(static_cast<uint8_t>(script.front())));
      script.remove_prefix(1);
    }
  }
}

template <typename Step>
FormEnd FormRun::Ending(Step step) {
  try {
    step();
  } catch (const ScriptExhausted&) {
    const Console& console = platform.console;
    const CursorState& cursor = console.cursor();
    // Row 19 serves two screens: with the cursor shown it is the port field, names[2], and with
    // the cursor hidden the generator prompt.
    if (cursor.visible && cursor.row >= 17 && cursor.row <= 20) {
      const char* names[] = {"t1", "t2", "port", "answer"};
      return names[cursor.row - 17];
    }
    if (cursor.row == 21) return "key prompt";
    if (cursor.row == 19 && !cursor.visible) return "generator screen";
    return "stopped at row " + std::to_string(cursor.row);
  } catch (const RestartRequest&) {
    return "restart";
  } catch (const HandOverRequest& handOver) {
    return "hand-over " + handOver.program;
  } catch (const ErrorCode& failure) {
    return "error " + std::to_string(failure.code());
  }
  return "returned";
}

FormEnd FormRun::Describe() {
  platform.console.Colour(colour::Black, colour::LightGreen);
  return Ending([&] { DescribePulse(platform.context, ports, description); });
}

FormEnd FormRun::ShowGenerator(const PulseDescription& shown) {
  return Ending([&] {
    ShowGeneratorScreenAndHandOver(platform.context, shown,
                                   EncodeParameterFile(shown, ports.entry(shown.port)));
  });
}

int FormRun::RejectTunes() const {
  int count = 0;
  for (const ToneSegment& tone : platform.speaker.tones()) count += tone.frequencyHz == 82;
  return count;
}

bool FormRun::FileExists() const { return std::filesystem::exists(platform.folder / "file"); }

std::vector<uint8_t> FormRun::FileBytes() const {
  std::ifstream in(platform.folder / "file", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace pyx::test
