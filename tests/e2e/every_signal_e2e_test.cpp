// Every signal whose default action would end the process, beyond the usual four: SIGUSR1,
// SIGALRM, SIGPIPE sent by kill, the real-time ones, ... Each ends a program as SIGTERM does:
// the generator's line at -12 V first, the terminal given back, exit status 128 + the signal.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "pyx_steps.h"
#include "support/pty_session.h"
#include "support/script_session.h"
#include "support/temp_folder.h"
#include "support/vcd_reader.h"

namespace pyx::test {
namespace {

// The name only labels a failure; the number is both what is sent and what the exit status is
// worked out from, so SIGALRM, 14, must give 142.
struct SignalCase {
  const char* name;
  int number;
};

// Built at run time because glibc's SIGRTMIN and SIGRTMAX are function calls, not constants. Of
// the real-time signals only the two ends of the range are tried.
std::vector<SignalCase> SignalsBeyondTheUsualFour() {
  return {{"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM},
          {"SIGPIPE", SIGPIPE},     {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
          {"SIGIO", SIGIO},         {"SIGPWR", SIGPWR},   {"SIGXCPU", SIGXCPU},
          {"SIGXFSZ", SIGXFSZ},     {"SIGSTKFLT", SIGSTKFLT}, {"SIGRTMIN", SIGRTMIN},
          {"SIGRTMAX", SIGRTMAX}};
}

// The line's end in the trace: RTS at -12 V, DTR asserted.
void ExpectEndsLow(const std::string& trace) {
  // Declared outside the macro, whose statement has a scope of its own. A failed ASSERT here
  // leaves only this helper, so the caller's loop goes on to the next signal.
  VcdFile changes;
  ASSERT_NO_THROW(changes = ReadVcdFile(trace));
  const std::vector<VcdChange> rts = changes.ChangesOf("com1.rts");
  ASSERT_FALSE(rts.empty());
  // The last change is the final level only once the program has ended, so callers wait for its
  // exit first.
  EXPECT_EQ(rts.back().value, "0");
  EXPECT_EQ(changes.ChangesOf("com1.dtr").back().value, "1");
}

TEST(EverySignal, EndsARunWithoutTheScreenAsSigtermDoesWithTheSummary) {
  for (const SignalCase& signal : SignalsBeyondTheUsualFour()) {
    SCOPED_TRACE(signal.name);
    // A new folder for each signal: a trace left by the previous run would already hold ten
    // changes and end the wait below too early.
    TempFolder folder;
    const std::string trace = folder / "trace.vcd";
    ScriptSession run(folder, TOCSA_BINARY, {"--t1", "1000", "--t2", "500", "--port", "1"},
                      ScriptOptions().EnvAll(
                          {{"PYX_COM1", "sim"}, {"PYX_COM2", "none"}, {"PYX_TRACE", trace}}));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (RtsChanges(trace) < 10 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop also ends at its 20 second deadline, so the count is checked again before the
    // signal is sent.
    ASSERT_GE(RtsChanges(trace), 10u);
    run.Signal(signal.number);
    const auto status = run.Wait();
    ASSERT_EQ(ExitCode(status), 128 + signal.number) << run.err();
    // Searching backwards from position 0 can match only at the very start, so output ahead of the
    // summary fails too.
    EXPECT_EQ(run.out().rfind("pulses=", 0), 0u) << run.out();
    ExpectEndsLow(trace);
  }
}

TEST(EverySignal, EndsTheGeneratorsScreenAsSigtermDoes) {
  for (const SignalCase& signal : SignalsBeyondTheUsualFour()) {
    SCOPED_TRACE(signal.name);
    // Declared before the session, so it is destroyed after it.
    PyxFolder place;
    PtySession tocsa(TOCSA_BINARY, {"--t1", "1000", "--t2", "500", "--port", "1"},
                     place.Options());
    // The signal must meet a generator that is already driving the line, or the low end checked
    // below would prove little.
    ASSERT_TRUE(tocsa.WaitUntil([](const PtySession& s) { return EdgesShown(s) >= 10; },
                                "10 edges"));
    tocsa.SendSignal(signal.number);
    const auto status = tocsa.WaitForExit();
    // Stops the test here on a timeout, since the lines below dereference the optional.
    ASSERT_TRUE(status.has_value()) << tocsa.Dump();
    EXPECT_TRUE(status->Exited(128 + signal.number)) << status->Describe();
    EXPECT_FALSE(tocsa.AltScreenActive());
    ExpectEndsLow(place.trace());
  }
}

TEST(EverySignal, EndsPyxWithTheTerminalGivenBack) {
  for (const SignalCase& signal : SignalsBeyondTheUsualFour()) {
    SCOPED_TRACE(signal.name);
    PyxFolder place;
    PtySession pyx(PYX_BINARY, {}, place.Options());
    // Without this wait the signal could arrive before pyx has taken the terminal, and the checks
    // for the alternate screen and the cursor would pass with nothing given back.
    ASSERT_TRUE(MainScreenUp(pyx));
    pyx.SendSignal(signal.number);
    const auto status = pyx.WaitForExit();
    ASSERT_TRUE(status.has_value()) << pyx.Dump();
    EXPECT_TRUE(status->Exited(128 + signal.number)) << status->Describe();
    EXPECT_FALSE(pyx.AltScreenActive());
    EXPECT_TRUE(pyx.CursorVisible());
  }
}

}  // namespace
}  // namespace pyx::test
