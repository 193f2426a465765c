/*
 * Turns the device program's command line into settings, and each RTS level the host requests into
 * the answer its inputs give. Parsing stops at the first bad option with a message. InputAnswers
 * keeps the last RTS level and a running count of changes, so requests must be passed in the order
 * they were seen.
 */
#include "guest/acm_answers.h"

#include <linux/usb/cdc.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace pyx::test {
namespace {

// strtoll stops at the first character it cannot use, so the end pointer is checked: "250us", an
// empty value and -1 are all refused.
std::optional<int64_t> Number(const char* text) {
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<AnswerSettings> ParseAnswerSettings(int argc, char** argv, std::string& error) {
  AnswerSettings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--inverted") {
      settings.inverted = true;
      continue;
    }
    if (i + 1 >= argc) {
      error = option + " needs a value";
      return std::nullopt;
    }
    const char* value = argv[++i];
    if (option == "--follow") {
      // Naming inputs replaces the default set: --follow dcd turns dsr off.
      settings.dsr = settings.dcd = settings.ri = false;
      std::stringstream names(value);
      for (std::string name; std::getline(names, name, ',');) {
        if (name == "dsr") settings.dsr = true;
        else if (name == "dcd") settings.dcd = true;
        else if (name == "ri") settings.ri = true;
        else {
          error = "--follow takes dsr, dcd and ri, not " + name;
          return std::nullopt;
        }
      }
      continue;
    }
    const std::optional<int64_t> number = Number(value);
    if (!number) {
      error = option + " takes a whole number, not " + value;
      return std::nullopt;
    }
    // Options are in microseconds, settings in nanoseconds: 250 becomes 250,000.
    if (option == "--after-rise") settings.afterRiseNs = *number * 1000;
    else if (option == "--after-fall") settings.afterFallNs = *number * 1000;
    else if (option == "--lose-every") settings.loseEvery = static_cast<unsigned>(*number);
    else {
      error = "no option " + option;
      return std::nullopt;
    }
  }
  return settings;
}

std::optional<Answer> InputAnswers::OnControlLineState(bool rts, int64_t timeNs) {
  if (rts == rts_) return std::nullopt;
  rts_ = rts;
  Answer answer;
  answer.change = ++changes_;
  answer.rts = rts;
  answer.seenNs = timeNs;
  answer.dueNs = timeNs + (rts ? settings_.afterRiseNs : settings_.afterFallNs);
  // When inverted, the chosen bits are set while RTS is low and clear while it is high.
  const bool level = rts != settings_.inverted;
  if (level) {
    answer.serialState = static_cast<uint16_t>((settings_.dcd ? USB_CDC_SERIAL_STATE_DCD : 0) |
                                               (settings_.dsr ? USB_CDC_SERIAL_STATE_DSR : 0) |
                                               (settings_.ri ? USB_CDC_SERIAL_STATE_RING_SIGNAL : 0));
  }
  // With 3, changes 3, 6 and 9 are lost. The zero test must come first, as it guards the division.
  answer.lost = settings_.loseEvery != 0 && answer.change % settings_.loseEvery == 0;
  return answer;
}

}  // namespace pyx::test
