#include "platform/pc/keyboard.h"

namespace pyx {

std::string Keyboard::PollKey() {
  if (pendingScanCode_) {
    std::string rest(1, *pendingScanCode_);
    pendingScanCode_.reset();
    return rest;
  }
  console().Flush();
  std::optional<PcKey> key = input_.Read(false);
  return key ? key->text() : std::string{};
}

char Keyboard::WaitForOneKey() {
  if (pendingScanCode_) {
    char rest = *pendingScanCode_;
    pendingScanCode_.reset();
    return rest;
  }
  console().Flush();
  std::optional<PcKey> key;
  while (!(key = input_.Read(true))) {
  }
  if (key->extended()) {
    pendingScanCode_ = static_cast<char>(key->scanCode);
    return '\0';
  }
  return static_cast<char>(key->character);
}

std::string Keyboard::WaitForKey() {
  if (pendingScanCode_) return PollKey();
  console().Flush();
  std::optional<PcKey> key;
  while (!(key = input_.Read(true))) {
  }
  return key->text();
}

std::string Keyboard::WaitForKeyUntil(int64_t deadlineNs) {
  if (pendingScanCode_) return PollKey();
  console().Flush();
  std::optional<PcKey> key = input_.ReadUntil(deadlineNs);
  return key ? key->text() : std::string{};
}

void Keyboard::DiscardTypeahead() {
  pendingScanCode_.reset();
  while (input_.Read(false)) {
  }
}

}  // namespace pyx
