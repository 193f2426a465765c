// What the programs print on standard error stays one line when a name in it holds control
// characters: a newline in PYX_COM1 or PYX_TRACE, an escape in an argument or in TERM.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "pyx_steps.h"
#include "support/pty_session.h"
#include "support/temp_folder.h"

namespace pyx::test {
namespace {

// The sanitizer build's options, as ctest gave them, with leaks not looked for.
std::string WithoutLeakCheck() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string(options ? options : "") + (options && *options ? ":" : "") +
         "detect_leaks=0";
}


TEST(MessagesEndToEnd, ANameWithControlCharactersStaysOnTheMessagesOneLine) {
  TempFolder folder;
  {
    std::ofstream(folder / "file", std::ios::binary) << kFile1000And500OnCom1;
  }
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string line;  // the whole first row
  };
  const Case cases[] = {
      {"tocsa.com, a newline in the device path", TOCSA_BINARY, {},
       {{"PYX_COM1", "/nonexistent/tty\nUSB0"}},
       "tocsa.com: cannot use the line of COM1: cannot open /nonexistent/tty\\nUSB0: No such "
       "file or directory; check PYX_COM1 and the device"},
      {"tocsa.com, a tab and an escape in the trace's path", TOCSA_BINARY, {},
       {{"PYX_COM1", "sim"}, {"PYX_TRACE", "/nonexistent/\x1b[2J\t.vcd"}},
       "tocsa.com: cannot write the trace: trace /nonexistent/\\x1B[2J\\t.vcd: No such file or "
       "directory; check the path in PYX_TRACE"},
      {"tocsa.com, a newline in an argument", TOCSA_BINARY, {"a\nb"}, {},
       "tocsa.com: takes no arguments besides its options (without --t1, --t2 and --port it "
       "reads \"file\"), not \"a\\nb\""},
      {"tocsa.com, a newline in an option's value", TOCSA_BINARY, {"--t1", "1\n2"}, {},
       "tocsa.com: --t1 takes a whole number of microseconds from 1 to 2146999999, not "
       "\"1\\n2\""},
      // ncurses keeps the screen it began when newterm refuses a terminal type: its leak,
      // which the sanitizer build is told to leave alone here.
      {"tocsa.com, a newline in TERM", TOCSA_BINARY, {},
       {{"PYX_COM1", "sim"}, {"TERM", "x\ny"}, {"ASAN_OPTIONS", WithoutLeakCheck()}},
       "tocsa.com: unknown terminal type \"x\\ny\" (set TERM, for example TERM=xterm-256color); "
       "start it from a terminal, or give --no-screen"},
      {"pyx, a newline in an argument", PYX_BINARY, {"--a\nb"}, {},
       "pyx: unknown argument \"--a\\nb\""},
      {"pyx, a carriage return in the trace's path", PYX_BINARY, {},
       {{"PYX_COM1", "sim"}, {"PYX_TRACE", "/nonexistent/t\r.vcd"}},
       "pyx: error code 53: trace /nonexistent/t\\r.vcd: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyOptions options = PtyOptions().In(folder.path()).Size(200, 25);
    for (const auto& [name, value] : c.environment) options.Env(name, value);
    PtySession session(c.program, c.arguments, options);
    ASSERT_TRUE(session.WaitForExit().has_value()) << session.Dump();
    EXPECT_EQ(session.RowText(1, 1, 200).substr(0, c.line.size()), c.line) << session.Dump();
    EXPECT_EQ(session.RowText(1, c.line.size() + 1, 200), std::string(200 - c.line.size(), ' '))
        << session.Dump();
    if (std::string(c.program) == TOCSA_BINARY) {
      EXPECT_EQ(session.RowText(2, 1, 200), std::string(200, ' ')) << session.Dump();
    }
  }
}

}  // namespace
}  // namespace pyx::test
