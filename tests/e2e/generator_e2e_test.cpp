// The generator in a real terminal: started by pyx's hand-over or by itself on a simulated
// line, its screen, its keys, and the line's changes in the trace.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pyx_steps.h"
#include "support/line_pty.h"
#include "support/pty_session.h"
#include "support/temp_folder.h"
#include "support/vcd_reader.h"

namespace pyx::test {
namespace {

// The last value the trace gives a wire of COM1 ("rts" or "dtr").
std::string LastValue(const VcdFile& trace, const std::string& wire) {
  const std::vector<VcdChange> changes = trace.ChangesOf("com1." + wire);
  return changes.empty() ? "none" : changes.back().value;
}

// The wave in the trace: +12 V first, then the levels alternating, at least 200 half periods.
// A machine that held the engine up past the first edge's whole half period made it give the
// edge up (the status block counts it missed), and the wave may begin at -12 V. How close the
// half periods come to highUs and lowUs on the real scheduler is a figure for
// bench/generator_bench (its half<=100 column), not for a test.
void ExpectWave(const VcdFile& trace, uint64_t missedShown) {
  ASSERT_EQ(trace.timescale, "1 us");
  std::vector<VcdChange> rts;
  for (const VcdChange& change : trace.ChangesOf("com1.rts"))
    if (rts.empty() || rts.back().value != change.value) rts.push_back(change);
  ASSERT_GE(rts.size(), 200u);
  if (missedShown == 0) {
    EXPECT_EQ(rts.front().value, "1") << "the t1 level comes first";
  }
}

class GeneratorEndToEnd : public ::testing::Test {
 protected:
  void WriteFile(const std::string& bytes) {
    std::ofstream(folder / "file", std::ios::binary) << bytes;
  }
  PtyOptions SimulatedCom1() const { return place.Options(); }
  std::string trace() const { return place.trace(); }
  // The real tocsa.com, where pyx looks for it.
  void CopyTocsaCom() const { ASSERT_TRUE(place.CopyTocsaCom()); }

  PyxFolder place;
  TempFolder& folder = place.folder;
};

TEST_F(GeneratorEndToEnd, PyxHandsOverAndTheGeneratorRunsUntilEsc) {
  CopyTocsaCom();
  PtySession pyx(PYX_BINARY, {}, SimulatedCom1());
  ASSERT_TRUE(HandOverToGenerator(pyx));

  // tocsa.com in pyx's place: the generator screen with its status block.
  ASSERT_TRUE(pyx.WaitForText(19, 1, "Generator: Running"));
  EXPECT_TRUE(pyx.WaitForText(20, 53, "Frequency= 666.667 Hz"));
  EXPECT_TRUE(pyx.WaitForText(1, 22, "*** Square Wave Generator ***"));
  EXPECT_TRUE(pyx.WaitForText(6, 1, "t1=          1,000 µsec"));
  EXPECT_TRUE(pyx.WaitForText(7, 1, "t2=            500 µsec"));
  EXPECT_TRUE(pyx.WaitForText(8, 1, "Serial Port#=    1 "));
  EXPECT_TRUE(pyx.WaitForText(13, 10, "F1= Pause"));
  EXPECT_EQ(pyx.Cell(19, 1).foreground, 15);
  EXPECT_EQ(pyx.Cell(19, 1).background, 1);
  EXPECT_EQ(pyx.Cell(19, 12).foreground, 7);
  // About a second of pulses: 1333 edges.
  ASSERT_TRUE(pyx.WaitUntil([](const PtySession& s) { return EdgesShown(s) >= 1300; },
                            "1300 edges on the status block"));
  const uint64_t missed = MissedEdgesShown(pyx);
  pyx.SendKeys("\x1b");

  const auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
  EXPECT_FALSE(pyx.AltScreenActive());
  const VcdFile changes = ReadVcdFile(trace());
  ExpectWave(changes, missed);
  EXPECT_EQ(LastValue(changes, "rts"), "0") << "-12 V at the end";
  EXPECT_EQ(LastValue(changes, "dtr"), "1");
}

// As make run starts it: pyx --simulate, no PYX_COMn of its own. The generator, started
// without arguments, must find the same simulated lines.
TEST_F(GeneratorEndToEnd, PyxSimulateHandsItsSimulatedLinesOn) {
  CopyTocsaCom();
  PtySession pyx(PYX_BINARY, {"--simulate"},
                 PtyOptions().In(folder.path()).Env("PYX_TRACE", trace()));
  ASSERT_TRUE(HandOverToGenerator(pyx));
  ASSERT_TRUE(pyx.WaitForText(19, 1, "Generator: Running")) << pyx.Dump();
  ASSERT_TRUE(pyx.WaitUntil([](const PtySession& s) { return EdgesShown(s) >= 10; }, "10 edges"));
  pyx.SendKeys("\x1b");
  const auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
  EXPECT_EQ(LastValue(ReadVcdFile(trace()), "rts"), "0");
}

TEST_F(GeneratorEndToEnd, TheKeysOfTheLegendShowOnTheStatusBlock) {
  WriteFile(kFile1000And500OnCom1);
  PtySession tocsa(TOCSA_BINARY, {}, SimulatedCom1());
  ASSERT_TRUE(tocsa.WaitForText(19, 1, "Generator: Running"));
  tocsa.SendKeys("\x1bOR");  // F3
  ASSERT_TRUE(tocsa.WaitForText(20, 1, "t1= 1,001 µs"));
  EXPECT_TRUE(tocsa.WaitForText(6, 1, "t1=          1,001 µsec"));
  tocsa.SendKeys("\x1bOS");  // F4
  ASSERT_TRUE(tocsa.WaitForText(20, 27, "t2= 501 µs"));
  tocsa.SendKeys("\x1bOQ");  // F2
  ASSERT_TRUE(tocsa.WaitForText(19, 27, "Signal: Reversed"));
  tocsa.SendKeys("\x1bOP");  // F1
  ASSERT_TRUE(tocsa.WaitForText(19, 1, "Generator: Paused"));
  tocsa.SendKeys("\x1bOP");
  ASSERT_TRUE(tocsa.WaitForText(19, 1, "Generator: Running"));
  tocsa.SendKeys("\x1b");
  const auto status = tocsa.WaitForExit();
  ASSERT_TRUE(status.has_value()) << tocsa.Dump();
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
  std::ifstream file(folder / "file", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, kFile1000And500OnCom1) << "the file is not changed";
  EXPECT_EQ(LastValue(ReadVcdFile(trace()), "rts"), "0");
}

TEST_F(GeneratorEndToEnd, ATerminatingSignalActsAsEscAndExitsWith128PlusIt) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    WriteFile(kFile1000And500OnCom1);
    PtySession tocsa(TOCSA_BINARY, {}, SimulatedCom1());
    ASSERT_TRUE(tocsa.WaitForText(19, 1, "Generator: Running"));
    ASSERT_TRUE(tocsa.WaitUntil([](const PtySession& s) { return EdgesShown(s) >= 10; },
                                "10 edges"));
    tocsa.SendSignal(signal);
    const auto status = tocsa.WaitForExit();
    ASSERT_TRUE(status.has_value()) << tocsa.Dump();
    EXPECT_TRUE(status->Exited(128 + signal)) << status->Describe();
    const VcdFile changes = ReadVcdFile(trace());
    EXPECT_EQ(LastValue(changes, "rts"), "0");
    EXPECT_EQ(LastValue(changes, "dtr"), "1");
  }
}

// The simulated line's writes after its first never return, as a driver that holds TIOCMSET
// (the final write's too, so the timing thread is held whenever Esc comes): Esc still ends
// the run, gives the terminal back and says that the line was not put to -12 V (status 1).
TEST_F(GeneratorEndToEnd, EscEndsARunWhoseLineHoldsTheTimingThread) {
  WriteFile(kFile1000And500OnCom1);
  PtySession tocsa(TOCSA_BINARY, {}, SimulatedCom1().Env("PYX_SIM_HANG_AFTER", "1"));
  ASSERT_TRUE(tocsa.WaitForText(19, 53, "Edges: 1 ")) << tocsa.Dump();
  tocsa.SendKeys("\x1b");
  const auto status = tocsa.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "still running: the stop waited for the driver";
  EXPECT_TRUE(status->Exited(1)) << status->Describe();
  EXPECT_FALSE(tocsa.AltScreenActive()) << "the terminal is given back";
  EXPECT_NE(tocsa.ScreenText().find("did not answer within 50 ms of the stop"), std::string::npos)
      << tocsa.Dump();
  EXPECT_EQ(ReadVcdFile(trace()).ChangesOf("com1.rts").size(), 1u) << "a whole trace";
}

TEST_F(GeneratorEndToEnd, AnUnusableFileIsOneLineAndStatus2WithTheLineUntouched) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
    const char* says;
  };
  const Case cases[] = {
      {"no file", std::nullopt, "tocsa.com: there is no parameter file \"file\" in this folder"},
      {"9 bytes", kFile1000And500OnCom1.substr(0, 9), "holds 9 bytes, not 10"},
      {"COM2's address", std::string("\xFC\x02\xE8\x03\x00\x00\xF4\x01\x00\x00", 10),
       "names the port address 2FCh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((folder / "file").c_str());
    std::remove(trace().c_str());
    if (c.bytes) WriteFile(*c.bytes);
    PtySession tocsa(TOCSA_BINARY, {}, SimulatedCom1());
    const auto status = tocsa.WaitForExit();
    ASSERT_TRUE(status.has_value()) << tocsa.Dump();
    EXPECT_TRUE(status->Exited(2)) << status->Describe();
    EXPECT_NE(tocsa.ScreenText().find(c.says), std::string::npos) << tocsa.Dump();
    EXPECT_FALSE(std::ifstream(trace()).good()) << "the line is untouched: no trace is begun";
  }
}

// COM1 bound to a pseudo-terminal the test makes: it has no modem lines, so the generator
// cannot start on it, and says so each time alike, leaving the device as it found it.
TEST_F(GeneratorEndToEnd, ADeviceWithoutModemLinesIsRefusedEachTimeAndLeftAsItWas) {
  LinePty line;
  const int look = open(line.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(look, 0);
  termios attributes{};
  ASSERT_EQ(tcgetattr(look, &attributes), 0);
  attributes.c_cflag |= HUPCL;
  attributes.c_cflag &= ~CLOCAL;
  ASSERT_EQ(tcsetattr(look, TCSANOW, &attributes), 0);
  const TtyState before = StateOf(look);
  WriteFile(kFile1000And500OnCom1);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    PtySession tocsa(TOCSA_BINARY, {},
                     PtyOptions().In(folder.path()).Env("PYX_COM1", line.path()).Size(160, 25));
    const auto status = tocsa.WaitForExit();
    ASSERT_TRUE(status.has_value()) << tocsa.Dump();
    EXPECT_TRUE(status->Exited(2)) << status->Describe();
    EXPECT_NE(tocsa.ScreenText().find("tocsa.com: cannot use the line of COM1: cannot inspect " +
                                      line.path() + ": Inappropriate ioctl for device"),
              std::string::npos)
        << tocsa.Dump();
    EXPECT_TRUE(SameState(StateOf(look), before));
  }
  close(look);
}

}  // namespace
}  // namespace pyx::test
