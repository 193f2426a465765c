// The programs' own output when it cannot go where it should: standard output closed, a full
// device, a pipe nobody reads (SIGPIPE ignored or not). A file the program opens never becomes
// its standard output or error, and output that cannot be written is one line on stderr and
// status 4, as the GNU tools do, never a silent 0.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/script_session.h"
#include "support/temp_folder.h"
#include "support/vcd_reader.h"

namespace pyx::test {
namespace {

const std::vector<std::string> kThreePulses = {"--t1", "1000", "--t2", "1000", "--port", "1",
                                               "--count", "3"};

std::vector<std::pair<std::string, std::string>> Com1TracedTo(const std::string& trace) {
  return {{"PYX_COM1", "sim"}, {"PYX_COM2", "none"}, {"PYX_TRACE", trace}};
}

struct OutputCase {
  const char* name;
  ScriptOptions streams;
  const char* why;  // strerror's words
};

std::vector<OutputCase> UnwritableOutputs() {
  ScriptOptions closed;
  closed.output = Stream::Closed;
  ScriptOptions full;
  full.output = Stream::Full;
  ScriptOptions pipe;
  pipe.output = Stream::PipeNobodyReads;
  ScriptOptions pipeIgnored = pipe;
  pipeIgnored.sigpipeIgnored = true;
  return {{"closed", closed, "Bad file descriptor"},
          {"/dev/full", full, "No space left on device"},
          {"a pipe nobody reads", pipe, "Broken pipe"},
          {"a pipe nobody reads, SIGPIPE ignored", pipeIgnored, "Broken pipe"}};
}

// The trace is the line's, whole, with nothing of the program's output in it.
void ExpectTraceOfThreePulses(const std::string& trace) {
  VcdFile changes;
  ASSERT_NO_THROW(changes = ReadVcdFile(trace));
  EXPECT_EQ(changes.EdgesTo("com1.rts", "1").size(), 3u);
  EXPECT_EQ(changes.ChangesOf("com1.rts").back().value, "0");
}

TEST(OutputFaults, ASummaryThatCannotBeWrittenIsOneLineAndStatus4TheTraceWhole) {
  for (const OutputCase& c : UnwritableOutputs()) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string trace = folder / "trace.vcd";
    ScriptSession run(folder, TOCSA_BINARY, kThreePulses,
                      ScriptOptions(c.streams).EnvAll(Com1TracedTo(trace)));
    EXPECT_EQ(ExitCode(run.Wait()), 4) << run.err();
    EXPECT_EQ(run.err(), std::string("tocsa.com: cannot write the summary to standard output: ") +
                             c.why + "\n");
    ExpectTraceOfThreePulses(trace);
  }
}

// With standard error closed, the line's failure is told nowhere, but the trace is not where
// it would have gone.
TEST(OutputFaults, WithStandardErrorClosedTheTraceStaysWhole) {
  TempFolder folder;
  const std::string trace = folder / "trace.vcd";
  ScriptOptions streams;
  streams.error = Stream::Closed;
  auto environment = Com1TracedTo(trace);
  environment.emplace_back("PYX_SIM_FAIL_AFTER", "4");
  ScriptSession run(folder, TOCSA_BINARY, kThreePulses, streams.EnvAll(environment));
  EXPECT_EQ(ExitCode(run.Wait()), 1);
  EXPECT_NO_THROW(ReadVcdFile(trace));
}

TEST(OutputFaults, HelpVersionAndThePortListThatCannotBeWrittenAreStatus4) {
  struct Case {
    const char* program;
    const char* option;
    const char* says;
  };
  const Case cases[] = {
      {TOCSA_BINARY, "--help", "tocsa.com: cannot write the help to standard output: "},
      {TOCSA_BINARY, "--version", "tocsa.com: cannot write the version to standard output: "},
      {PYX_BINARY, "--help", "pyx: cannot write to standard output: "},
      {PYX_BINARY, "--version", "pyx: cannot write to standard output: "},
      {PYX_BINARY, "--ports", "pyx: cannot write to standard output: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.option);
    TempFolder folder;
    ScriptOptions streams;
    streams.output = Stream::Full;
    ScriptSession run(folder, c.program, {c.option}, streams.Env("PYX_COM1", "sim"));
    ASSERT_EQ(ExitCode(run.Wait()), 4) << run.err();
    EXPECT_EQ(run.err(), std::string(c.says) + "No space left on device\n");
  }
}

}  // namespace
}  // namespace pyx::test
