// tocsa.com --measure on simulated lines with a device under test: what comes back, in the
// summary (as a script reads it) and on the screen; and a run whose input never changes,
// ended by SIGTERM or Esc as any other.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pyx_steps.h"
#include "support/ordinary_user.h"
#include "support/pty_session.h"
#include "support/script_session.h"
#include "support/summary_reader.h"
#include "support/temp_folder.h"
#include "support/vcd_reader.h"

namespace pyx::test {
namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class Measure : public ::testing::Test {
 protected:
  ScriptOptions On(const std::string& description) const {
    return ScriptOptions().Env("PYX_COM1", description).Env("PYX_COM2", "none").Env("PYX_TRACE", trace());
  }
  std::string trace() const { return folder / "trace.vcd"; }
  // A counted run, its summary as JSON.
  Summary Run(const std::string& description, std::vector<std::string> more = {},
              bool ordinaryUser = false) {
    std::vector<std::string> arguments = {"--t1", "1000", "--t2", "1000", "--port", "1",
                                          "--count", "100", "--json"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    ScriptOptions options = On(description);
    if (ordinaryUser) options.AsOrdinaryUser();
    ScriptSession run(folder, TOCSA_BINARY, arguments, options);
    const auto status = run.Wait();
    EXPECT_EQ(ExitCode(status), 0) << run.err();
    EXPECT_EQ(run.err(), "");
    Summary summary;
    EXPECT_NO_THROW(summary = ParseFlatJson(FirstLine(run.out()))) << run.out();
    return summary;
  }
  // The median delay, as printed to a tenth, within the resolution stated with it.
  static void ExpectDelay(const Summary& summary, const std::string& field, double us) {
    EXPECT_LE(std::fabs(summary.at("measurement." + field) - us),
              summary.at("measurement.resolution_us") + 0.05)
        << field << " " << summary.at("measurement." + field) << " resolution "
        << summary.at("measurement.resolution_us");
  }
  TempFolder folder;
};

// The engine's count is of pulses on the line: every one rises and falls once, however busy
// the machine, so each of them comes back.
TEST_F(Measure, ADeviceThatFollows120UsLaterComesBackWithEveryEdge) {
  const Summary summary = Run("sim:cts=rts+120us", {"--measure", "cts"});
  EXPECT_TRUE(BeginsWithTheSummaryFields(summary));
  // After every other field: from the input on, the measurement's alone.
  const auto input = std::find(summary.names.begin(), summary.names.end(), "measurement.input");
  ASSERT_NE(input, summary.names.end());
  EXPECT_GT(input - summary.names.begin(), std::find(summary.names.begin(), summary.names.end(),
                                                     "line") - summary.names.begin());
  for (auto name = input; name != summary.names.end(); ++name)
    EXPECT_EQ(name->rfind("measurement.", 0), 0u) << *name;
  EXPECT_EQ(summary.word("measurement.input"), "cts");
  EXPECT_EQ(summary.word("measurement.polarity"), "follows");
  EXPECT_EQ(summary.at("measurement.rises_back"), 100);
  EXPECT_EQ(summary.at("measurement.falls_back"), 100);
  EXPECT_EQ(summary.at("measurement.rises_lost"), 0);
  EXPECT_EQ(summary.at("measurement.falls_lost"), 0);
  EXPECT_EQ(summary.at("measurement.extra"), 0);
  ExpectDelay(summary, "rise_p50_us", 120);
  ExpectDelay(summary, "fall_p50_us", 120);
  // The trace carries the input too.
  const VcdFile vcd = ReadVcdFile(trace());
  EXPECT_EQ(vcd.EdgesTo("com1.cts", "1").size(), 100u);
}

// As an ordinary user under the default limits: no real-time, and the same result.
TEST_F(Measure, AnOrdinaryUserMeasuresTheSame) {
  ASSERT_EQ(GiveToOrdinaryUser(folder.path()), "");
  const OrdinaryUserCheck check = CheckOrdinaryUser({TOCSA_BINARY}, folder.path());
  if (!check.possible) GTEST_SKIP() << check.problem;
  ASSERT_TRUE(check.problem.empty()) << check.problem;
  const Summary summary = Run("sim:cts=rts+120us", {"--measure", "cts"}, true);
  EXPECT_EQ(summary.word("measurement.polarity"), "follows");
  EXPECT_EQ(summary.at("measurement.rises_back"), 100);
  EXPECT_EQ(summary.at("measurement.falls_back"), 100);
  ExpectDelay(summary, "rise_p50_us", 120);
}

TEST_F(Measure, AnInvertingDeviceIsSaidToInvert) {
  const Summary summary = Run("sim:cts=!rts+35us/80us", {"--measure", "cts"});
  EXPECT_EQ(summary.word("measurement.polarity"), "inverted");
  EXPECT_EQ(summary.at("measurement.rises_back"), 100);
  EXPECT_EQ(summary.at("measurement.falls_back"), 100);
  ExpectDelay(summary, "rise_p50_us", 35);
  ExpectDelay(summary, "fall_p50_us", 80);
  EXPECT_NEAR(summary.at("measurement.high_change_us"), 45,
              2 * summary.at("measurement.resolution_us") + 0.1);
}

// The device misses every third change of RTS; the change after a missed one asks for the
// level the input has already. Each edge is either back or lost.
TEST_F(Measure, ADeviceThatLosesEdgesIsReportedSo) {
  const Summary summary = Run("sim:cts=rts+120us,lose=3", {"--measure", "cts"});
  EXPECT_EQ(summary.word("measurement.polarity"), "follows");
  EXPECT_EQ(summary.at("measurement.rises_back") + summary.at("measurement.rises_lost"), 100);
  EXPECT_EQ(summary.at("measurement.falls_back") + summary.at("measurement.falls_lost"), 100);
  EXPECT_GE(summary.at("measurement.rises_lost"), 60);
  EXPECT_GE(summary.at("measurement.falls_lost"), 60);
}

// Inside a 16550's loop RTS comes back as CTS at once; the device on the line sees nothing.
TEST_F(Measure, TheInternalLoopTimesThePathOfTheProgramItself) {
  const Summary summary = Run("sim:cts=!rts+500us", {"--loopback", "--measure", "cts"});
  EXPECT_EQ(summary.word("measurement.polarity"), "follows");
  EXPECT_EQ(summary.at("measurement.rises_back"), 100);
  EXPECT_EQ(summary.at("measurement.falls_back"), 100);
}

// The wave on DTR (RTS held on): its edges are DTR's, and DSR answers them.
TEST_F(Measure, TheEdgesAreThoseOfTheOutputTheWaveIsOn) {
  const Summary summary = Run("sim:dsr=dtr+50us", {"--line", "dtr", "--measure", "dsr"});
  EXPECT_EQ(summary.word("line"), "dtr");
  EXPECT_EQ(summary.word("measurement.polarity"), "follows");
  EXPECT_EQ(summary.at("measurement.rises_back"), 100);
  EXPECT_EQ(summary.at("measurement.falls_back"), 100);
  ExpectDelay(summary, "rise_p50_us", 50);
}

TEST_F(Measure, WithoutMeasureTheSummaryIsAsItWas) {
  const Summary summary = Run("sim:cts=rts+120us");
  EXPECT_EQ(summary.values.count("measurement.input"), 0u);
  ScriptSession line(folder, TOCSA_BINARY,
                     {"--t1", "1000", "--t2", "1000", "--port", "1", "--count", "5", "--measure",
                      "dsr", "--no-screen"},
                     On("sim:cts=rts+10us"));
  ASSERT_EQ(ExitCode(line.Wait()), 0) << line.err();
  const Summary words = ParseSummaryLine(FirstLine(line.out()));
  EXPECT_EQ(words.word("measured"), "dsr");
  EXPECT_EQ(words.word("polarity"), "unknown") << "nothing drives DSR";
  EXPECT_EQ(words.word("rise_p50_us"), "none");
  EXPECT_GT(std::stod(words.word("resolution_us")), 0) << "the best the line could give";
  EXPECT_EQ(words.at("rises_lost"), 5);
}

TEST_F(Measure, RefusalsAreOneLineAndStatus2) {
  ScriptSession run(folder, TOCSA_BINARY,
                    {"--t1", "1000", "--t2", "1000", "--port", "1", "--measure", "rts"},
                    On("sim:cts=rts"));
  ASSERT_EQ(ExitCode(run.Wait()), 2);
  EXPECT_EQ(run.err(), "tocsa.com: --measure takes an input: cts, dsr, dcd or ri, not \"rts\"\n");
  EXPECT_EQ(run.out(), "");
}

// DCD never changes on this line: the watch waits all the run, and SIGTERM ends it as ever,
// nothing back.
TEST_F(Measure, SigtermEndsARunWhoseInputNeverChanges) {
  ScriptSession run(folder, TOCSA_BINARY,
                    {"--t1", "1000", "--t2", "1000", "--port", "1", "--measure", "dcd"},
                    On("sim:cts=rts+120us"));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (RtsChanges(trace()) < 10 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(RtsChanges(trace()), 10u);
  run.Signal(SIGTERM);
  const auto status = run.Wait();
  ASSERT_EQ(ExitCode(status), 143) << run.err();
  const Summary summary = ParseSummaryLine(FirstLine(run.out()));
  EXPECT_EQ(summary.word("measured"), "dcd");
  EXPECT_EQ(summary.word("polarity"), "unknown");
  EXPECT_EQ(summary.at("rises_back"), 0);
  EXPECT_GE(summary.at("rises_lost"), 5);
  EXPECT_EQ(summary.word("final_write"), "done");
}

PtyOptions ScreenOn(const PyxFolder& place, const std::string& description) {
  return PtyOptions()
      .In(place.folder.path())
      .Env("PYX_COM1", description)
      .Env("PYX_TRACE", place.trace())
      .Env("PYX_SOUND", "off");
}

TEST(MeasureOnScreen, TheStatusBlockShowsWhatComesBack) {
  PyxFolder place;
  PtySession tocsa(TOCSA_BINARY, {"--t1", "1000", "--t2", "1000", "--port", "1", "--measure", "cts"},
                   ScreenOn(place, "sim:cts=rts+120us"));
  ASSERT_TRUE(tocsa.WaitForText(24, 1, "CTS: follows  Back: ")) << tocsa.Dump();
  ASSERT_TRUE(tocsa.WaitUntil(
      [](const PtySession& s) { return s.RowText(24).find("Delay ↑1") != std::string::npos; },
      "the delays on row 24"))
      << tocsa.Dump();
  EXPECT_NE(tocsa.RowText(24).find("Lost: 0"), std::string::npos) << tocsa.Dump();
  EXPECT_TRUE(tocsa.WaitForText(19, 1, "Generator: Running"));
  tocsa.SendKeys("\x1b");
  const auto status = tocsa.WaitForExit();
  ASSERT_TRUE(status.has_value()) << tocsa.Dump();
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
}

TEST(MeasureOnScreen, EscEndsARunWhoseInputNeverChanges) {
  PyxFolder place;
  PtySession tocsa(TOCSA_BINARY, {"--t1", "1000", "--t2", "1000", "--port", "1", "--measure", "ri"},
                   ScreenOn(place, "sim:cts=rts"));
  ASSERT_TRUE(tocsa.WaitForText(24, 1, "RI: none came back")) << tocsa.Dump();
  ASSERT_TRUE(tocsa.WaitUntil([](const PtySession& s) { return EdgesShown(s) >= 10; }, "10 edges"));
  tocsa.SendKeys("\x1b");
  const auto status = tocsa.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "still running: the stop waited for the watch";
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
  EXPECT_FALSE(tocsa.AltScreenActive());
}

}  // namespace
}  // namespace pyx::test
