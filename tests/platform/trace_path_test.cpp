#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/posix/environment.h"
#include "platform/serial/serial_lines.h"

namespace pyx {
namespace {

struct TracePathCase {
  const char* what;
  std::map<std::string, std::string> variables;
  std::optional<std::string> path;
};

// Both programs take the trace's path from here: pyx for its lines, tocsa.com for its lines
// and for the message about a trace that lost changes.
TEST(TracePath, IsPyxTraceWhenItIsSetAndNotEmpty) {
  const TracePathCase cases[] = {
      {"unset", {}, std::nullopt},
      {"empty", {{"PYX_TRACE", ""}}, std::nullopt},
      {"a file", {{"PYX_TRACE", "run.vcd"}}, "run.vcd"},
      {"a path with a blank", {{"PYX_TRACE", "/tmp/a b.vcd"}}, "/tmp/a b.vcd"},
      {"another variable only", {{"PYX_TRACES", "x.vcd"}}, std::nullopt},
  };
  for (const TracePathCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TracePath(Environment::InMemory(c.variables)), c.path);
  }
}

}  // namespace
}  // namespace pyx
