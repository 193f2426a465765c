#pragma once
// Runs the Describe command on the fake platform with a key script, and tells how it ended.

#include <string>
#include <string_view>

#include "pulse_train/pulse_description.h"
#include "ports/port_table.h"
#include "support/test_platform.h"

namespace pyx::test {

// Where the command stood when it stopped: "t1", "t2", "port" or "answer" (the field waiting
// for a key when the script ran out), "key prompt", "generator screen", "restart",
// "hand-over tocsa.com" or "error N".
using FormEnd = std::string;

class FormRun {
 public:
  // COM1 at 3F8, no COM2, COM3 at 3E8, COM4 at 2E8.
  FormRun();

  // Keys, one second apart so that none is typed ahead of the field that takes it (a field
  // drops the keys already waiting) and the reject tune ends before the next. "⏎" is Enter,
  // "⎋" Esc, "↑" and "↓" the arrow keys; every other byte is typed as it is.
  void Type(std::string_view script);
  void Press(PcKey key);

  // Starts the command as the menu does (the pull-down's highlight, 0 on 10, in force).
  FormEnd Describe();
  // Starts at the generator screen with this description, as written to "file" for its port.
  FormEnd ShowGenerator(const PulseDescription& shown);

  int RejectTunes() const;  // the reject sound is the only 82 Hz note
  int Tones() const { return static_cast<int>(platform.speaker.tones().size()); }
  bool FileExists() const;
  std::vector<uint8_t> FileBytes() const;

  TestPlatform platform;
  PortTable ports;
  PulseDescription description;

 private:
  template <typename Step>
  FormEnd Ending(Step step);
  int64_t nextDueNs_ = 0;
};

}  // namespace pyx::test
