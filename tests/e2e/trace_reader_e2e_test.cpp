// The trace's reader as users meet it: a pipe whose reader goes away, stalls or never comes,
// and a trace file removed while it is written. Whatever the reader does, the pulse train runs
// to its end, the line ends at -12 V, and the trace's losses are told.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pyx_steps.h"
#include "support/fifo_reader.h"
#include "support/pty_session.h"
#include "support/script_session.h"
#include "support/temp_folder.h"
#include "support/vcd_reader.h"

namespace pyx::test {
namespace {

std::vector<std::pair<std::string, std::string>> Com1TracedTo(const std::string& trace) {
  return {{"PYX_COM1", "sim"}, {"PYX_COM2", "none"}, {"PYX_TRACE", trace}};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A number in the summary line "pulses=50 edges=100 ..."; -1 when it has none of that name.
double SummaryField(const std::string& summary, const std::string& name) {
  const std::string word = " " + name + "=";
  const size_t at = (" " + summary).find(word);
  return at == std::string::npos ? -1 : std::stod(summary.substr(at + word.size() - 1));
}

bool Shows(const PtySession& session, const std::string& text) {
  return session.ScreenText().find(text) != std::string::npos;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

// The message of a trace that stopped, up to the count of what it lost.
std::string StoppedBecause(const std::string& trace, const std::string& why) {
  return "tocsa.com: the trace stopped: cannot write " + trace + ": " + why +
         "; the pulse train went on, and ";
}

constexpr const char* kNotInTheTrace = " changes of the line are not in the trace";

TEST(TraceReader, OneThatGoesAwayStopsTheTraceAndTheTrainRunsToItsEnd) {
  TempFolder folder;
  FifoReader reader(folder / "trace.fifo");
  // Three seconds of train: the reader has long gone before its end.
  ScriptSession run(folder, TOCSA_BINARY, {"--t1", "1000", "--t2", "1000", "--port", "1", "--count", "1500"},
             ScriptOptions().EnvAll(Com1TracedTo(reader.path())));
  ASSERT_TRUE(reader.ReadAtLeast(1)) << "the header comes at the start";
  reader.Close();
  const auto status = run.Wait();
  // Not SIGPIPE: the trace's loss is status 3, after the whole train.
  ASSERT_EQ(ExitCode(status), 3) << run.err();
  const std::vector<std::string> out = Lines(run.out());
  ASSERT_EQ(out.size(), 1u) << run.out();
  EXPECT_EQ(SummaryField(out[0], "pulses"), 1500);
  const std::vector<std::string> err = Lines(run.err());
  ASSERT_EQ(err.size(), 1u) << run.err();
  EXPECT_TRUE(StartsWith(err[0], StoppedBecause(reader.path(), "its reader went away"))) << err[0];
  EXPECT_NE(err[0].find(kNotInTheTrace), std::string::npos) << err[0];
}

TEST(TraceReader, OneThatStallsHoldsUpNeitherTheRunNorItsEnd) {
  TempFolder folder;
  FifoReader reader(folder / "trace.fifo");
  ScriptSession run(folder, TOCSA_BINARY, {"--t1", "10", "--t2", "10", "--port", "1", "--seconds", "1"},
             ScriptOptions().EnvAll(Com1TracedTo(reader.path())));
  ASSERT_TRUE(reader.ReadAtLeast(1));
  // From here the reader reads nothing, and keeps the pipe open. The guard is the check: the
  // run has ended within ten seconds of its one-second limit.
  const auto status = run.Wait(std::chrono::seconds(11));
  ASSERT_TRUE(status.has_value()) << "still running while its trace's reader stalls";
  EXPECT_EQ(ExitCode(status), 3) << run.err();
  const std::vector<std::string> out = Lines(run.out());
  ASSERT_EQ(out.size(), 1u) << run.out();
  // The run went on to its limit: its schedule, the edges made and those a busy machine made it
  // give up, covers the second (less the start's lead), and its own time is within it.
  const double halfPeriods = SummaryField(out[0], "edges") + SummaryField(out[0], "missed");
  EXPECT_GE(halfPeriods * 10e-6, 0.9) << "the run's schedule: " << out[0];
  EXPECT_GT(SummaryField(out[0], "seconds"), 0) << out[0];
  EXPECT_LE(SummaryField(out[0], "seconds"), 1.0) << "the run's own time: " << out[0];
  const std::vector<std::string> err = Lines(run.err());
  ASSERT_EQ(err.size(), 1u) << run.err();
  EXPECT_TRUE(StartsWith(err[0], StoppedBecause(reader.path(), "its reader took nothing for 2 s")))
      << err[0];
}

// On the screen the loss shows while the reader stalls, and Esc still ends the run at once.
TEST(TraceReader, OneThatStallsShowsAsLossesOnTheScreenAsTheyHappen) {
  TempFolder folder;
  FifoReader reader(folder / "trace.fifo");
  PtyOptions options = PtyOptions().In(folder.path());
  for (const auto& [name, value] : Com1TracedTo(reader.path())) options.Env(name, value);
  PtySession tocsa(TOCSA_BINARY, {"--t1", "10", "--t2", "10", "--port", "1"}, options);
  ASSERT_TRUE(reader.ReadAtLeast(1));
  ASSERT_TRUE(tocsa.WaitUntil([](const PtySession& s) { return Shows(s, " Trace incomplete: "); },
                              "the status block telling the trace's losses"));
  tocsa.SendKeys(kEscKey);
  const auto status = tocsa.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "still running after Esc while its trace's reader stalls";
  EXPECT_TRUE(status->Exited(3)) << status->Describe();
  EXPECT_FALSE(tocsa.AltScreenActive());
}

// Refused at once with one line, rather than waited for with the signals held off.
TEST(TraceReader, APipeNobodyReadsIsRefusedAtTheStart) {
  TempFolder folder;
  const std::string fifo = folder / "trace.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ScriptSession run(folder, TOCSA_BINARY, {"--t1", "1000", "--t2", "1000", "--port", "1", "--seconds", "1"},
             ScriptOptions().EnvAll(Com1TracedTo(fifo)));
  const auto status = run.Wait(std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value()) << "waiting for a reader that never comes";
  EXPECT_EQ(ExitCode(status), 2);
  EXPECT_EQ(run.err(), "tocsa.com: cannot write the trace: trace " + fifo +
                           ": nobody reads this pipe; start its reader first; check the path in "
                           "PYX_TRACE\n");
  EXPECT_EQ(run.out(), "");
}

TEST(TraceReader, PyxRefusesAPipeNobodyReadsAndGivesTheTerminalBack) {
  PyxFolder place;
  const std::string fifo = place.folder / "trace.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Wide enough for the message on one row.
  PtySession pyx(PYX_BINARY, {}, place.Options().Env("PYX_TRACE", fifo).Size(160, 25));
  const auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "waiting for a reader that never comes";
  EXPECT_TRUE(status->Exited(1)) << status->Describe();
  EXPECT_NE(pyx.ScreenText().find("pyx: error code 57: trace " + fifo +
                                  ": nobody reads this pipe; start its reader first"),
            std::string::npos)
      << pyx.Dump();
  EXPECT_FALSE(pyx.AltScreenActive());
}

// pyx writes its trace itself: the reader's going is a failed write, shown as the error
// handler shows any, and pyx goes on until it is ended.
TEST(TraceReader, PyxOutlivesAReaderThatGoesAway) {
  PyxFolder place;
  FifoReader reader(place.folder / "trace.fifo");
  PtySession pyx(PYX_BINARY, {}, place.Options().Env("PYX_TRACE", reader.path()));
  ASSERT_TRUE(OpenWorkoutPrompt(pyx));
  pyx.SendKeys("\r");
  ASSERT_TRUE(pyx.WaitForText(14, 39, "│ Check  the port...│"));
  ASSERT_TRUE(reader.ReadAtLeast(1));
  reader.Close();
  ASSERT_TRUE(pyx.WaitUntil([](const PtySession& s) { return Shows(s, " 57 number error,"); },
                            "the trace's failure on the status row"));
  pyx.SendSignal(SIGTERM);
  const auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(128 + SIGTERM)) << status->Describe();
  EXPECT_FALSE(pyx.AltScreenActive()) << pyx.Dump();
  EXPECT_TRUE(pyx.CursorVisible());
}

TEST(TraceReader, ATraceWhoseFolderIsRemovedIsALostTrace) {
  TempFolder folder;
  const std::string inside = folder / "traces";
  std::filesystem::create_directory(inside);
  const std::string trace = inside + "/trace.vcd";
  ScriptSession run(folder, TOCSA_BINARY, {"--t1", "1000", "--t2", "1000", "--port", "1", "--seconds", "3"},
             ScriptOptions().EnvAll(Com1TracedTo(trace)));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (RtsChanges(trace) < 2 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(RtsChanges(trace), 2u);
  std::filesystem::remove_all(inside);
  const auto status = run.Wait();
  ASSERT_EQ(ExitCode(status), 3) << run.err();
  const std::vector<std::string> err = Lines(run.err());
  ASSERT_EQ(err.size(), 1u) << run.err();
  const std::string why = "it was removed while it was written (the file or its folder)";
  EXPECT_TRUE(StartsWith(err[0], StoppedBecause(trace, why))) << err[0];
  EXPECT_NE(err[0].find(kNotInTheTrace), std::string::npos) << err[0];
}

}  // namespace
}  // namespace pyx::test
