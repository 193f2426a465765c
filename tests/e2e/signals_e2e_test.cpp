// SIGINT, SIGTERM and SIGHUP in every screen of pyx, and while the generator it handed over to
// runs: each ends the program with 128 + the signal; the terminal is given back (the
// alternate screen left, the cursor shown), except after a hang-up, when nothing more is
// written to it; and the trace of COM1 (a simulated line) is complete and valid.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "pyx_steps.h"
#include "support/vcd_reader.h"

namespace pyx::test {
namespace {

struct ScreenCase {
  const char* name;
  std::function<::testing::AssertionResult(PtySession&, const PyxFolder&)> reach;
  int markRow, markColumn;  // the screen's own text, which stays after a hang-up
  const char* mark;
  enum Line { Untouched, Waving, Failed, Generating } line = Untouched;
  const char* failAfter = nullptr;  // PYX_SIM_FAIL_AFTER
};

const ScreenCase kScreens[] = {
    {"MainScreen", [](PtySession& p, const PyxFolder&) { return MainScreenUp(p); }, 1, 73,
     "menu"},
    {"PullDown", [](PtySession& p, const PyxFolder&) { return OpenDescribePullDown(p); }, 3, 9,
     " Describe a pulse "},
    {"LogoWindow", [](PtySession& p, const PyxFolder&) { return OpenLogoWindow(p); }, 4, 2,
     "Square Wave Generator"},
    {"WorkoutPrompt", [](PtySession& p, const PyxFolder&) { return OpenWorkoutPrompt(p); }, 15,
     40, "<Enter> When ready.!"},
    {"WorkoutRunning",
     [](PtySession& p, const PyxFolder& f) { return StartWorkout(p, f.trace()); }, 14, 39,
     "│ Check  the port...│", ScreenCase::Waving},
    {"PortReport", [](PtySession& p, const PyxFolder&) { return ShowPortReport(p); }, 13, 24,
     "   Unavailable...!"},
    {"FormField", [](PtySession& p, const PyxFolder&) { return OpenForm(p); }, 17, 15,
     "Pulse duration    (t1): "},
    {"KeyPromptAfterTheForm",
     [](PtySession& p, const PyxFolder&) { return DescribeUpToKeyPrompt(p); }, 21, 15,
     "Press any key when ready...."},
    {"GeneratorScreenPrompt",
     [](PtySession& p, const PyxFolder&) { return ShowGeneratorScreen(p); }, 19, 30,
     "Press any key or Esc"},
    {"ErrorStatusPrompt",
     [](PtySession& p, const PyxFolder&) {
       if (auto prompt = OpenWorkoutPrompt(p); !prompt) return prompt;
       p.SendKeys("\r");
       return p.WaitForText(25, 1, "Device Unable !");
     },
     25, 1, "Device Unable !", ScreenCase::Failed, "2"},
    {"GeneratorRunning",
     [](PtySession& p, const PyxFolder&) { return HandOverToGenerator(p); }, 1, 22,
     "*** Square Wave Generator ***", ScreenCase::Generating},
};

struct SignalCase {
  const char* name;
  int number;
};
const SignalCase kSignals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

struct Case {
  const ScreenCase* screen;
  const SignalCase* signal;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.screen->name << " " << c.signal->name; }

class SignalInScreen : public ::testing::TestWithParam<Case> {};

TEST_P(SignalInScreen, EndsWith128PlusItTheTerminalGivenBackAndTheTraceValid) {
  const ScreenCase& screen = *GetParam().screen;
  const SignalCase& signal = *GetParam().signal;
  PyxFolder folder;
  if (screen.line == ScreenCase::Generating) {
    ASSERT_TRUE(folder.CopyTocsaCom());
  }
  PtyOptions options = folder.Options();
  if (screen.failAfter) options.Env("PYX_SIM_FAIL_AFTER", screen.failAfter);
  PtySession pyx(PYX_BINARY, {}, options);
  ASSERT_TRUE(screen.reach(pyx, folder));

  pyx.SendSignal(signal.number);
  const auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(128 + signal.number)) << status->Describe();
  if (signal.number == SIGHUP) {
    // The terminal is gone: not even the bytes that would leave the alternate screen.
    EXPECT_TRUE(pyx.AltScreenActive());
    EXPECT_EQ(pyx.AltScreenExits(), 0);
    EXPECT_TRUE(pyx.WaitForText(screen.markRow, screen.markColumn, screen.mark));
  } else {
    EXPECT_FALSE(pyx.AltScreenActive()) << pyx.Dump();
    // Also after the hand-over: tocsa.com enters the alternate screen a second time with the
    // cursor pyx hid, and a terminal that keeps the cursor's visibility with the cursor saved
    // on entering (libvterm does, xterm does not) brings it back hidden on leaving, unless the
    // cursor is shown again after that.
    EXPECT_TRUE(pyx.CursorVisible());
  }

  // Complete and valid however the run ended: the last timestamp is the end of the run.
  ASSERT_TRUE(std::filesystem::exists(folder.trace()));
  VcdFile trace;
  ASSERT_NO_THROW(trace = ReadVcdFile(folder.trace()));
  EXPECT_EQ(trace.timescale, "1 us");
  EXPECT_GE(trace.endTime(), trace.lastChangeTime());
  const std::vector<VcdChange> rts = trace.ChangesOf("com1.rts");
  switch (screen.line) {
    case ScreenCase::Untouched:
      EXPECT_TRUE(rts.empty());
      break;
    case ScreenCase::Waving:
      EXPECT_GE(rts.size(), 2u);
      EXPECT_EQ(trace.ChangesOf("com1.dtr").back().value, "1");
      break;
    case ScreenCase::Failed:
      // The two writes that went through, and nothing after the failure.
      EXPECT_EQ(rts.size(), 2u);
      break;
    case ScreenCase::Generating:
      // As Esc: the generator's line at -12 V, DTR asserted.
      ASSERT_GE(rts.size(), 10u);
      EXPECT_EQ(rts.back().value, "0");
      EXPECT_EQ(trace.ChangesOf("com1.dtr").back().value, "1");
      break;
  }
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const ScreenCase& screen : kScreens)
    for (const SignalCase& signal : kSignals) cases.push_back({&screen, &signal});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, SignalInScreen, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.screen->name) + "_" +
                                  info.param.signal->name;
                         });

}  // namespace
}  // namespace pyx::test
