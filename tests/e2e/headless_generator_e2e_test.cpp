// tocsa.com run from a script: no terminal, the train on the command line, the summary on
// standard output, and the line's changes in the trace of a simulated line.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/script_session.h"
#include "support/summary_reader.h"
#include "support/temp_folder.h"
#include "support/vcd_reader.h"

namespace pyx::test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class HeadlessGenerator : public ::testing::Test {
 protected:
  ScriptOptions SimulatedCom1() const {
    return ScriptOptions().Env("PYX_COM1", "sim").Env("PYX_COM2", "none").Env("PYX_TRACE", trace());
  }
  std::string trace() const { return folder / "trace.vcd"; }
  bool LineTouched() const {
    if (access(trace().c_str(), F_OK) != 0) return false;
    const VcdFile vcd = ReadVcdFile(trace());
    return !vcd.ChangesOf("com1.rts").empty() || !vcd.ChangesOf("com1.dtr").empty();
  }
  // The summary against the trace, as they agree on any machine however busy: the pulses are
  // those on the line; an edge written changes the line unless an edge given up before it
  // (missed) left the line at its level already; the wave's output ends at -12 V and the other
  // at +12 V; and the run, from its first edge to its end, lies within the trace and within
  // the life of the process.
  void ExpectAgreesWithTrace(const Summary& summary, double processSeconds) {
    const VcdFile vcd = ReadVcdFile(trace());
    const std::vector<VcdChange> changes = vcd.ChangesOf(wave);
    ASSERT_FALSE(changes.empty());
    const auto edges = static_cast<uint64_t>(summary.at("edges"));
    const auto missed = static_cast<uint64_t>(summary.at("missed"));
    const auto rising = static_cast<double>(vcd.EdgesTo(wave, "1").size());
    EXPECT_EQ(summary.at("pulses"), rising);
    if (missed == 0) {
      // After an odd number of edges the line was at +12 V, and the end is one change more.
      EXPECT_EQ(edges + edges % 2, changes.size());
    } else {
      // Edges a stall swallowed are given up in whole periods, so each write is a change still;
      // the bounds are those of the counts alone, whatever the stall.
      EXPECT_LE(changes.size(), edges + 1);
      EXPECT_GE(changes.size() + missed, edges);
    }
    EXPECT_EQ(changes.back().value, "0") << "-12 V at the end";
    EXPECT_EQ(vcd.ChangesOf(other).back().value, "1");
    EXPECT_LE(summary.at("p50_us"), summary.at("p99_us"));
    EXPECT_LE(summary.at("p99_us"), summary.at("max_us"));
    // The trace runs from the first change to the run's end; the summary's seconds from the
    // return of the first change's write to the same end, so the trace is longer by the part of
    // that write after the line changed (microseconds, more on a busy machine), less rounding.
    // Both lie within the life of the process. (The end's exact stamp is the trace's own test.)
    EXPECT_GT(summary.at("seconds"), 0);
    const double traceUs = static_cast<double>(vcd.endTime() - changes.front().time);
    EXPECT_GE(traceUs, summary.at("seconds") * 1e6 - 2);
    EXPECT_LE(traceUs, processSeconds * 1e6);
    EXPECT_LE(summary.at("seconds"), processSeconds);
    // Every edge's error is in the figures unless the ring dropped its record.
    EXPECT_EQ(summary.at("percentiles_over") + summary.at("dropped"), summary.at("edges"));
  }
  // A run of a count of pulses: exactly that many on the line. Each edge the machine made the
  // engine give up may take an edge from the 2 a pulse, or add one where a pulse cut short is
  // made again.
  void ExpectCountedRun(const Summary& summary, uint64_t pulses) {
    EXPECT_EQ(summary.at("pulses"), static_cast<double>(pulses));
    EXPECT_EQ(ReadVcdFile(trace()).EdgesTo(wave, "1").size(), pulses);
    const double edges = summary.at("edges");
    const double missed = summary.at("missed");
    EXPECT_LE(std::abs(edges - 2.0 * static_cast<double>(pulses)), missed)
        << "edges: " << edges << ", missed: " << missed;
  }

  TempFolder folder;
  // The output that carries the train in the trace, and the other one.
  std::string wave = "com1.rts";
  std::string other = "com1.dtr";
};

TEST_F(HeadlessGenerator, ACountMakesExactlyThatManyPulsesAndEndsLow) {
  ScriptSession run(folder, TOCSA_BINARY, {"--t1", "1000", "--t2", "500", "--port", "1", "--count", "50"},
             SimulatedCom1());
  const auto status = run.Wait();
  ASSERT_EQ(ExitCode(status), 0) << run.err();
  EXPECT_EQ(run.err(), "");
  const std::vector<std::string> lines = Lines(run.out());
  ASSERT_EQ(lines.size(), 1u) << run.out();
  const Summary summary = ParseSummaryLine(lines[0]);
  EXPECT_TRUE(BeginsWithTheSummaryFields(summary)) << lines[0];
  ExpectCountedRun(summary, 50);
  ExpectAgreesWithTrace(summary, run.secondsRun());
}

TEST_F(HeadlessGenerator, SecondsEndTheRunOnceThatLongIsOverWithTheSummaryAsJson) {
  ScriptSession run(folder, TOCSA_BINARY, {"--t1", "1000", "--t2", "500", "--port", "1", "--seconds", "1", "--json"},
             SimulatedCom1());
  const auto status = run.Wait();
  ASSERT_EQ(ExitCode(status), 0) << run.err();
  const std::vector<std::string> lines = Lines(run.out());
  ASSERT_EQ(lines.size(), 1u) << run.out();
  const Summary summary = ParseFlatJson(lines[0]);
  EXPECT_TRUE(BeginsWithTheSummaryFields(summary)) << lines[0];
  // What the system gave the timing thread, in words a script can test.
  const std::string realTime = summary.word("realtime");
  EXPECT_TRUE(realTime == "yes" || realTime == "no" || realTime == "refused") << lines[0];
  EXPECT_TRUE(summary.word("memory_locked") == "true" || summary.word("memory_locked") == "false");
  EXPECT_GE(summary.at("cpus"), 1);
  EXPECT_EQ(summary.word("line_follows"), "true");
  EXPECT_EQ(summary.word("final_write"), "done");
  // The second counts from the engine's start, inside the process's life; how much later than
  // the second a busy machine ends it is no matter for a test.
  EXPECT_GE(run.secondsRun(), 1.0);
  EXPECT_GT(summary.at("pulses"), 0);
  ExpectAgreesWithTrace(summary, run.secondsRun());
}

// --line dtr: DTR carries the train and RTS is held on; --line pair: RTS carries it and DTR is
// its inverse at every change. Both end with the train's output at -12 V.
TEST_F(HeadlessGenerator, TheChosenLineCarriesTheTrainAndEndsAtMinus12Volts) {
  struct Case {
    const char* line;
    const char* wave;
    const char* other;
    bool json;
  };
  const Case cases[] = {
      {"dtr", "com1.dtr", "com1.rts", false},
      {"pair", "com1.rts", "com1.dtr", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> arguments = {"--t1", "1000", "--t2", "500", "--port", "1",
                                          "--count", "20", "--line", c.line};
    if (c.json) arguments.push_back("--json");
    ScriptSession run(folder, TOCSA_BINARY, arguments, SimulatedCom1());
    ASSERT_EQ(ExitCode(run.Wait()), 0) << run.err();
    const std::string out = Lines(run.out()).at(0);
    const Summary summary = c.json ? ParseFlatJson(out) : ParseSummaryLine(out);
    EXPECT_TRUE(BeginsWithTheSummaryFields(summary)) << out;
    EXPECT_EQ(summary.word("line"), c.line);
    wave = c.wave;
    other = c.other;
    ExpectCountedRun(summary, 20);
    ExpectAgreesWithTrace(summary, run.secondsRun());
    const VcdFile vcd = ReadVcdFile(trace());
    const std::vector<VcdChange> waveChanges = vcd.ChangesOf(wave);
    const std::vector<VcdChange> otherChanges = vcd.ChangesOf(other);
    if (std::string(c.line) == "dtr") {
      EXPECT_EQ(otherChanges, (std::vector<VcdChange>{{0, other, "1"}})) << "RTS held on";
    } else {
      // Both change in the one write of each edge: the same times, opposite values.
      ASSERT_EQ(otherChanges.size(), waveChanges.size());
      for (size_t i = 0; i < waveChanges.size(); ++i) {
        EXPECT_EQ(otherChanges[i].time, waveChanges[i].time) << "change " << i;
        EXPECT_NE(otherChanges[i].value, waveChanges[i].value) << "change " << i;
      }
    }
  }
}

// The parameter file still works with options: a count on pyx's description.
TEST_F(HeadlessGenerator, WithoutTheTrainOnTheCommandLineItReadsTheParameterFile) {
  std::ofstream(folder / "file", std::ios::binary)
      << std::string("\xFC\x03\x64\x00\x00\x00\x32\x00\x00\x00", 10);  // 100 / 50 µs, COM1
  ScriptSession run(folder, TOCSA_BINARY, {"--count", "7", "--no-screen"}, SimulatedCom1());
  ASSERT_EQ(ExitCode(run.Wait()), 0) << run.err();
  const Summary summary = ParseSummaryLine(Lines(run.out()).at(0));
  ExpectCountedRun(summary, 7);
  ExpectAgreesWithTrace(summary, run.secondsRun());
}

TEST_F(HeadlessGenerator, SigtermStopsItAsEscDoesWith143AndASummary) {
  ScriptSession run(folder, TOCSA_BINARY, {"--t1", "1000", "--t2", "500", "--port", "1"}, SimulatedCom1());
  // Some edges in the trace first (a deadline, not a timing check).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto rtsChanges = [this] {
    try {
      return ReadVcdFile(trace()).ChangesOf("com1.rts").size();
    } catch (const std::exception&) {
      return size_t{0};
    }
  };
  while (rtsChanges() < 10 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  run.Signal(SIGTERM);
  const auto status = run.Wait();
  ASSERT_EQ(ExitCode(status), 143) << run.err();
  const std::vector<std::string> lines = Lines(run.out());
  ASSERT_EQ(lines.size(), 1u) << run.out();
  const Summary summary = ParseSummaryLine(lines[0]);
  EXPECT_GE(summary.at("edges"), 10);
  ExpectAgreesWithTrace(summary, run.secondsRun());
}

// 100 ms halves and a limit of 810 ms: the rise due at 802 ms would be cut short by the end, so
// it is not made. Which edges are written follows from the schedule alone, not from how late
// they come, so the count is the same on any machine.
TEST_F(HeadlessGenerator, SecondsEndWithWholePulsesOnly) {
  ScriptSession run(folder, TOCSA_BINARY,
                    {"--t1", "100000", "--t2", "100000", "--port", "1", "--seconds", "0.81"},
                    SimulatedCom1());
  ASSERT_EQ(ExitCode(run.Wait()), 0) << run.err();
  const Summary summary = ParseSummaryLine(Lines(run.out()).at(0));
  EXPECT_EQ(summary.at("pulses"), 4);
  EXPECT_EQ(ReadVcdFile(trace()).EdgesTo("com1.rts", "1").size(), 4u);
  ExpectAgreesWithTrace(summary, run.secondsRun());
}

// The simulated line fails from its 52nd write on (a fall, with the line at +12 V): the run
// ends with 1, the final write is tried and refused, and the run's time is up to that failure.
TEST_F(HeadlessGenerator, ALineThatFailsEndsWithItsTimeAndTheFinalWriteTried) {
  ScriptSession run(folder, TOCSA_BINARY,
                    {"--t1", "1000", "--t2", "500", "--port", "1", "--count", "100", "--json"},
                    SimulatedCom1().Env("PYX_SIM_FAIL_AFTER", "51"));
  ASSERT_EQ(ExitCode(run.Wait()), 1) << run.err();
  const Summary summary = ParseFlatJson(Lines(run.out()).at(0));
  EXPECT_EQ(summary.at("edges"), 51);
  EXPECT_EQ(summary.word("final_write"), "failed");
  const VcdFile vcd = ReadVcdFile(trace());
  const std::vector<VcdChange> rts = vcd.ChangesOf("com1.rts");
  ASSERT_FALSE(rts.empty());
  EXPECT_GE(summary.at("seconds") * 1e6, static_cast<double>(rts.back().time - rts.front().time));
  EXPECT_NE(run.err().find("the line on COM1 failed"), std::string::npos) << run.err();
}

// A line whose driver never returns from a write: the simulated one from its second write on,
// so that whenever SIGTERM comes after the first, the timing thread is held (at the latest in
// the final write). SIGTERM still ends the run, with the summary and a whole trace, and says
// that the final write was skipped.
TEST_F(HeadlessGenerator, SigtermEndsARunWhoseLineHoldsTheTimingThread) {
  ScriptSession run(folder, TOCSA_BINARY,
                    {"--t1", "1000", "--t2", "1000", "--port", "1", "--seconds", "600"},
                    SimulatedCom1().Env("PYX_SIM_HANG_AFTER", "1"));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!LineTouched() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(LineTouched());
  run.Signal(SIGTERM);
  ASSERT_EQ(ExitCode(run.Wait()), 143) << "still running: the stop waited for the driver";
  const Summary summary = ParseSummaryLine(Lines(run.out()).at(0));
  EXPECT_EQ(summary.at("edges"), 1);
  EXPECT_EQ(summary.word("final_write"), "skipped");
  EXPECT_NE(run.err().find("the line on COM1 did not answer within 50 ms of the stop"),
            std::string::npos)
      << run.err();
  EXPECT_EQ(ReadVcdFile(trace()).ChangesOf("com1.rts").size(), 1u) << "a whole trace";
}


TEST_F(HeadlessGenerator, EachRefusalIsOneLineOnStderrAndStatus2WithTheLineUntouched) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* says;
  };
  const Case cases[] = {
      {"a bad option", {"--frequency", "5"}, "tocsa.com: unknown option \"--frequency\"; see --help"},
      {"no --t2", {"--t1", "1000", "--port", "1"},
       "tocsa.com: --t1, --t2 and --port go together; --t2 is missing"},
      {"t1 = 0", {"--t1", "0", "--t2", "500", "--port", "1"},
       "tocsa.com: --t1 takes a whole number of microseconds from 1 to 2146999999, not \"0\""},
      {"port 5", {"--t1", "1000", "--t2", "500", "--port", "5"},
       "tocsa.com: --port takes a COM slot from 1 to 4, not \"5\""},
      {"an unbound port", {"--t1", "1000", "--t2", "500", "--port", "2"},
       "tocsa.com: COM2 has no line; bind it with PYX_COM2=sim or PYX_COM2=/dev/<device>, or "
       "pick another --port"},
      {"an unknown line", {"--t1", "1000", "--t2", "500", "--port", "1", "--line", "cts"},
       "tocsa.com: --line takes rts, dtr or pair, not \"cts\""},
      {"no parameter file", {"--count", "3"},
       "tocsa.com: there is no parameter file \"file\" in this folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptSession run(folder, TOCSA_BINARY, c.arguments, SimulatedCom1());
    EXPECT_EQ(ExitCode(run.Wait()), 2);
    const std::vector<std::string> lines = Lines(run.err());
    ASSERT_EQ(lines.size(), 1u) << run.err();
    EXPECT_EQ(lines[0].rfind(c.says, 0), 0u) << lines[0];
    EXPECT_EQ(run.out(), "");
    EXPECT_FALSE(LineTouched()) << "the line is not touched";
  }
}

// A device under test on the line changes nothing of the run while nobody measures it: the
// same pulses, the same trace, no input wires in it.
TEST_F(HeadlessGenerator, ADeviceUnderTestOnTheSimLineRunsAsBefore) {
  ScriptSession run(folder, TOCSA_BINARY,
                    {"--t1", "1000", "--t2", "1000", "--port", "1", "--count", "3", "--no-screen"},
                    SimulatedCom1().Env("PYX_COM1", "sim:cts=rts+120us"));
  ASSERT_EQ(ExitCode(run.Wait()), 0) << run.err();
  EXPECT_EQ(run.err(), "");
  const std::vector<std::string> lines = Lines(run.out());
  ASSERT_EQ(lines.size(), 1u) << run.out();
  const Summary summary = ParseSummaryLine(lines[0]);
  ExpectCountedRun(summary, 3);
  ExpectAgreesWithTrace(summary, run.secondsRun());
  EXPECT_FALSE(ReadVcdFile(trace()).Has("com1.cts"));
}

// Both programs refuse a device description they cannot take before they touch anything, in one line
// that names the variable, the bad part and the way to write it.
TEST_F(HeadlessGenerator, AMalformedDeviceDescriptionIsRefusedAtTheStart) {
  const std::string says =
      ": PYX_COM1=sim:cts=rts+120: \"120\" has no unit (ns, us, ms or s); write it as "
      "PYX_COM1=sim:cts=rts+120us or PYX_COM1=sim:cts=!rts+35us/80us";
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      {TOCSA_BINARY, {"--t1", "1000", "--t2", "1000", "--port", "1", "--count", "3"}, 2},
      {PYX_BINARY, {"--ports"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ScriptSession run(folder, c.program, c.arguments,
                      SimulatedCom1().Env("PYX_COM1", "sim:cts=rts+120"));
    EXPECT_EQ(ExitCode(run.Wait()), c.status);
    const std::vector<std::string> lines = Lines(run.err());
    ASSERT_EQ(lines.size(), 1u) << run.err();
    EXPECT_NE(lines[0].find(says), std::string::npos) << lines[0];
    EXPECT_EQ(run.out(), "");
    EXPECT_FALSE(LineTouched());
  }
}

TEST_F(HeadlessGenerator, HelpAndVersionGoToStandardOutput) {
  for (const char* option : {"--help", "-h"}) {
    ScriptSession help(folder, TOCSA_BINARY, {option});
    ASSERT_EQ(ExitCode(help.Wait()), 0) << option;
    EXPECT_EQ(help.out().rfind("usage: tocsa.com [--t1 US --t2 US --port N]", 0), 0u)
        << help.out();
  }
  for (const char* option : {"--version", "-V"}) {
    ScriptSession version(folder, TOCSA_BINARY, {option});
    ASSERT_EQ(ExitCode(version.Wait()), 0) << option;
    EXPECT_EQ(version.out(), std::string("tocsa.com ") + PYX_VERSION_FOR_TESTS + "\n");
  }
}

}  // namespace
}  // namespace pyx::test
