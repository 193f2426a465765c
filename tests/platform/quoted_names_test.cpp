// The failures that quote a path or a name keep it on one line: its control characters are
// written out, whatever the user put in PYX_COMn, PYX_TRACE or the folder's name.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "fakes/fake_clock.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_program_starter.h"
#include "platform/serial/serial_lines.h"
#include "trace/vcd_writer.h"
#include "platform/services/error_code.h"

namespace pyx {
namespace {

// Runs the action and returns the detail of the ErrorCode it throws. An action that throws nothing
// returns a text holding none of the expected quotes, so its case fails instead of passing
// unnoticed.
std::string DetailOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ErrorCode& failure) {
    return failure.detail();
  }
  return "(nothing raised)";
}

// Binds slot 0 alone, at base 3F8, so that a write to 3FC is what reaches the path.
ComBindings DeviceOnCom1(const std::string& path) {
  ComBindings bindings;
  bindings.slots[0] = ComSlot{ComSlot::Kind::Device, path, 0x3F8};
  return bindings;
}

TEST(QuotedNames, AFailureQuotesItsPathWithItsControlCharactersWrittenOut) {
  FakeClock clock;
  struct Case {
    const char* what;
    std::function<void()> action;
    std::string quoted;  // as the detail must show it
  };
  const Case cases[] = {
      {"a line's device path",
       [&] {
         // Building the lines opens nothing; the failure comes from the write below.
         SerialLines lines(DeviceOnCom1("/nonexistent/tty\nUSB0"), clock, std::nullopt,
                           SerialLineOptions{Environment::InMemory(), nullptr});
         lines.WriteByte(0x3FC, 1);
       },
       "cannot open /nonexistent/tty\\nUSB0: "},
      {"the trace's path",
       [&] { VcdWriter trace("/nonexistent/\x1b[2J\ttrace.vcd", clock, {}); },
       "trace /nonexistent/\\x1B[2J\\ttrace.vcd: "},
      {"the folder of the parameter file",
       [&] {
         PosixFiles files("/nonexistent/fol\rder");
         const uint8_t bytes[] = {1};
         files.ReplaceFile("file", bytes);
       },
       "/nonexistent/fol\\rder"},
      {"the file read back",
       [&] { PosixFiles("/nonexistent/a\nb").ReadFile("file"); },
       "/nonexistent/a\\nb"},
      {"the generator's name",
       [&] { PosixProgramStarter().Check("no\nsuch.com"); },
       "open ./no\\nsuch.com: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string detail = DetailOf(c.action);
    EXPECT_NE(detail.find(c.quoted), std::string::npos) << detail;
    // No raw control byte may remain anywhere in the detail, not just in the quoted part. The cast
    // matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and count as
    // below 0x20.
    EXPECT_TRUE(std::none_of(detail.begin(), detail.end(),
                             [](char byte) { return static_cast<unsigned char>(byte) < 0x20; }))
        << detail;
  }
}

}  // namespace
}  // namespace pyx
