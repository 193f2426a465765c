// The programs as an ordinary user runs them: uid 65534 under Debian's default limits (8 MiB of
// locked memory or less, no real-time priority, no capabilities). The generator's timing
// thread cannot have what it asks of the system there, and must run all the same.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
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

constexpr rlim_t kKiB = 1024;

// A folder of the ordinary user's, and the programs within its reach; skipped only where no
// process here can become that user.
class OrdinaryUserEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GiveToOrdinaryUser(place.folder.path()), "");
    const OrdinaryUserCheck check =
        CheckOrdinaryUser({PYX_BINARY, TOCSA_BINARY}, place.folder.path());
    if (!check.possible) GTEST_SKIP() << check.problem;
    ASSERT_TRUE(check.problem.empty()) << check.problem;
  }
  std::string trace() const { return place.trace(); }

  PyxFolder place;
};

TEST_F(OrdinaryUserEndToEnd, TheScriptedGeneratorMakesItsPulsesUnderEachLockedMemoryLimit) {
  // Debian's default holds the edge ring and the timing thread's stack; 64 KiB does not.
  const struct {
    const char* limit;
    rlim_t lockedMemory;
    bool json;
    bool locked;
  } cases[] = {
      {"8 MiB, the summary line", 8192 * kKiB, false, kProgramsLockMemory},
      {"8 MiB, the summary as JSON", 8192 * kKiB, true, kProgramsLockMemory},
      {"64 KiB, the summary line", 64 * kKiB, false, false},
      {"64 KiB, the summary as JSON", 64 * kKiB, true, false},
  };
  // A lambda, so that a case's fatal failure ends that case only.
  const auto check = [this](const auto& c) {
    std::remove(trace().c_str());
    std::vector<std::string> arguments = {"--t1", "1000", "--t2", "500", "--port", "1",
                                          "--count", "50"};
    if (c.json) arguments.push_back("--json");
    ScriptSession run(place.folder, TOCSA_BINARY, arguments,
                      ScriptOptions()
                          .Env("PYX_COM1", "sim")
                          .Env("PYX_COM2", "none")
                          .Env("PYX_TRACE", trace())
                          .AsOrdinaryUser(OrdinaryUser{c.lockedMemory}));
    const auto status = run.Wait();
    ASSERT_TRUE(status && status->Exited(0))
        << (status ? status->Describe() : "still running") << "\n" << run.err();
    EXPECT_EQ(run.err(), "");
    const VcdFile vcd = ReadVcdFile(trace());
    EXPECT_EQ(vcd.EdgesTo("com1.rts", "1").size(), 50u);
    ASSERT_FALSE(vcd.ChangesOf("com1.rts").empty());
    EXPECT_EQ(vcd.ChangesOf("com1.rts").back().value, "0") << "-12 V at the end";
    const std::string out = run.out();
    ASSERT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
    // No real-time for the ordinary user, and the memory locked where the limit holds it.
    Summary summary;
    if (c.json) {
      ASSERT_NO_THROW(summary = ParseFlatJson(out.substr(0, out.size() - 1))) << out;
      EXPECT_EQ(summary.word("memory_locked"), c.locked ? "true" : "false") << out;
    } else {
      ASSERT_NO_THROW(summary = ParseSummaryLine(out)) << out;
      EXPECT_EQ(summary.word("memory_locked"), c.locked ? "yes" : "no") << out;
    }
    EXPECT_EQ(summary.at("pulses"), 50) << out;
    EXPECT_EQ(summary.word("realtime"), "refused") << out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    check(c);
  }
}

// make run's road, as the user it is made for: pyx --simulate, Describe, the hand-over to the
// generator in the folder, its screen, and Esc.
TEST_F(OrdinaryUserEndToEnd, PyxHandsOverToTheGeneratorWhichRunsUntilEsc) {
  ASSERT_TRUE(place.CopyTocsaCom());
  PtySession pyx(PYX_BINARY, {"--simulate"},
                 PtyOptions()
                     .In(place.folder.path())
                     .Env("PYX_TRACE", trace())
                     .Env("PYX_SOUND", "off")
                     .AsOrdinaryUser());
  ASSERT_TRUE(HandOverToGenerator(pyx));
  EXPECT_TRUE(pyx.WaitForText(6, 1, "t1=          1,000 µsec"));
  EXPECT_TRUE(pyx.WaitForText(7, 1, "t2=            500 µsec"));
  EXPECT_TRUE(pyx.WaitForText(8, 1, "Serial Port#=    1 "));
  EXPECT_TRUE(pyx.WaitForText(20, 53, "Frequency= 666.667 Hz"));
  // What the system gave the timing thread: no real-time; the default limit holds the memory.
  EXPECT_TRUE(pyx.WaitForText(25, 1, "Real-time: refused"));
  EXPECT_TRUE(
      pyx.WaitForText(25, 27, kProgramsLockMemory ? "Memory: locked" : "Memory: not locked"));
  ASSERT_TRUE(pyx.WaitUntil([](const PtySession& s) { return EdgesShown(s) >= 200; },
                            "200 edges on the status block"));
  pyx.SendKeys(kEscKey);
  const auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(0)) << status->Describe() << "\n" << pyx.Dump();
  EXPECT_FALSE(pyx.AltScreenActive());

  const VcdFile vcd = ReadVcdFile(trace());
  const std::vector<VcdChange> rts = vcd.ChangesOf("com1.rts");
  ASSERT_GE(rts.size(), 200u);
  EXPECT_EQ(rts.front().value, "1") << "the t1 level comes first";
  EXPECT_EQ(rts.back().value, "0") << "-12 V at the end";
  EXPECT_EQ(vcd.ChangesOf("com1.dtr").back().value, "1");
  // pyx wrote the description as the user, for the user's generator.
  EXPECT_EQ(FileBytes(place.folder / "file"), kFile1000And500OnCom1);
  struct stat file{};
  ASSERT_EQ(stat((place.folder / "file").c_str(), &file), 0);
  EXPECT_EQ(file.st_uid, geteuid() == 0 ? OrdinaryUser::kUid : getuid());
}

// A refusal reads the same and ends the same for the ordinary user as for the test's own user
// (whose texts the programs' own refusal tests hold), and touches no line.
TEST_F(OrdinaryUserEndToEnd, EachRefusalIsTheSameAsForTheTestsOwnUser) {
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    bool inTerminal;
  };
  const Case cases[] = {
      {"tocsa.com's screen, no parameter file", TOCSA_BINARY, {}, true},
      {"tocsa.com without its screen, no parameter file", TOCSA_BINARY, {"--count", "3"}, false},
      {"tocsa.com, a port bound to no line",
       TOCSA_BINARY, {"--t1", "1000", "--t2", "500", "--port", "2"}, false},
      {"tocsa.com, a bad option", TOCSA_BINARY, {"--frequency", "5"}, false},
      {"pyx, a bad option", PYX_BINARY, {"--frequency"}, true},
  };
  struct Outcome {
    std::optional<ExitStatus> status;
    std::string said;  // the terminal's screen, or standard error and output
    bool traced = false;
  };
  const auto run = [](const Case& c, bool ordinaryUser) {
    TempFolder folder;
    EXPECT_EQ(GiveToOrdinaryUser(folder.path()), "");
    const std::string trace = folder / "trace.vcd";
    Outcome outcome;
    if (c.inTerminal) {
      PtyOptions options = PtyOptions()
                               .In(folder.path())
                               .Env("PYX_COM1", "sim")
                               .Env("PYX_COM2", "none")
                               .Env("PYX_TRACE", trace)
                               .Size(200, 25);
      if (ordinaryUser) options.AsOrdinaryUser();
      PtySession session(c.program, c.arguments, options);
      outcome.status = session.WaitForExit();
      outcome.said = session.ScreenText();
    } else {
      ScriptOptions options = ScriptOptions()
                                  .Env("PYX_COM1", "sim")
                                  .Env("PYX_COM2", "none")
                                  .Env("PYX_TRACE", trace);
      if (ordinaryUser) options.AsOrdinaryUser();
      ScriptSession session(folder, c.program, c.arguments, options);
      outcome.status = session.Wait();
      outcome.said = "standard error:\n" + session.err() + "standard output:\n" + session.out();
    }
    outcome.traced = access(trace.c_str(), F_OK) == 0;
    return outcome;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome own = run(c, false);
    const Outcome ordinary = run(c, true);
    ASSERT_TRUE(own.status && own.status->Exited(2))
        << "a refusal for the test's own user: " << (own.status ? own.status->Describe() : "")
        << "\n" << own.said;
    ASSERT_TRUE(ordinary.status.has_value()) << ordinary.said;
    EXPECT_EQ(ordinary.status->Describe(), own.status->Describe());
    EXPECT_EQ(ordinary.said, own.said);
    EXPECT_FALSE(ordinary.traced) << "the line is not touched";
  }
}

}  // namespace
}  // namespace pyx::test
