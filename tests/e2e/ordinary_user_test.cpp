// The ordinary user of the test support itself, on a shell that reports who it is: if these
// fail, the programs' end-to-end tests as that user cannot be trusted either.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/ordinary_user.h"
#include "support/pty_session.h"
#include "support/script_session.h"
#include "support/temp_folder.h"

namespace pyx::test {
namespace {

// Who the shell is, its three limits, its capabilities, and the owner of a file it makes.
constexpr const char* kReport =
    "id -u; id -G; "
    "grep -E '^Max (locked memory|realtime priority|nice priority)' /proc/self/limits"
    " | sed -E 's/ +/ /g; s/ $//'; "
    "grep -E '^(CapPrm|CapEff|CapAmb):' /proc/self/status | tr '\\t' ' '; "
    "touch made-here && stat -c %u made-here";

constexpr const char* kOwnGroups = "(the test's own groups)";

// The report the shell must give as the ordinary user with this much locked memory.
std::string ExpectedReport(rlim_t lockedMemory) {
  rlimit hard{};
  getrlimit(RLIMIT_MEMLOCK, &hard);
  if (hard.rlim_max != RLIM_INFINITY) lockedMemory = std::min(lockedMemory, hard.rlim_max);
  const std::string uid = std::to_string(geteuid() == 0 ? OrdinaryUser::kUid : getuid());
  const std::string memory = std::to_string(lockedMemory);
  // Anyone but root keeps the groups it has.
  const std::string groups = geteuid() == 0 ? std::to_string(OrdinaryUser::kGid) : kOwnGroups;
  return uid + "\n" + groups + "\nMax locked memory " + memory + " " + memory +
         " bytes\nMax nice priority 0 0\nMax realtime priority 0 0\n"
         "CapPrm: 0000000000000000\nCapEff: 0000000000000000\nCapAmb: 0000000000000000\n" +
         uid + "\n";
}

// The groups line only says something when the test is root; otherwise it is replaced.
std::string WithGroupsOfTheTestsUser(std::string report) {
  if (geteuid() == 0) return report;
  const size_t first = report.find('\n');
  const size_t second = report.find('\n', first + 1);
  if (first == std::string::npos || second == std::string::npos) return report;
  return report.replace(first + 1, second - first - 1, kOwnGroups);
}

// The screen's rows without their trailing blanks, and no blank rows at the end.
std::string TrimmedScreen(const PtySession& session) {
  std::string text;
  std::string blankRows;
  for (int row = 1; row <= session.rows(); ++row) {
    std::string line = session.RowText(row);
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty()) {
      blankRows += "\n";
      continue;
    }
    text += blankRows + line + "\n";
    blankRows.clear();
  }
  return text;
}

class OrdinaryUserSupport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GiveToOrdinaryUser(folder.path()), "");
    const OrdinaryUserCheck check = CheckOrdinaryUser({"/bin/sh"}, folder.path());
    if (!check.possible) GTEST_SKIP() << check.problem;
    ASSERT_TRUE(check.problem.empty()) << check.problem;
  }
  TempFolder folder;
};

TEST_F(OrdinaryUserSupport, BothLaunchersGiveTheUserItsIdsLimitsAndNoCapabilities) {
  const struct {
    const char* launcher;
    rlim_t lockedMemory;
    std::function<std::string(const TempFolder&, OrdinaryUser)> report;
  } cases[] = {
      {"a pseudo-terminal", OrdinaryUser::kDefaultLockedMemory,
       [](const TempFolder& in, OrdinaryUser user) {
         PtySession shell("/bin/sh", {"-c", kReport},
                          PtyOptions().In(in.path()).AsOrdinaryUser(user));
         const auto status = shell.WaitForExit();
         EXPECT_TRUE(status && status->Exited(0)) << shell.Dump();
         return TrimmedScreen(shell);
       }},
      {"a script", 64 * 1024,
       [](const TempFolder& in, OrdinaryUser user) {
         ScriptSession shell(in, "/bin/sh", {"-c", kReport}, ScriptOptions().AsOrdinaryUser(user));
         const auto status = shell.Wait();
         EXPECT_TRUE(status && status->Exited(0)) << shell.err();
         EXPECT_EQ(shell.err(), "");
         return shell.out();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.launcher);
    std::remove((folder / "made-here").c_str());
    EXPECT_EQ(WithGroupsOfTheTestsUser(c.report(folder, OrdinaryUser{c.lockedMemory})),
              ExpectedReport(c.lockedMemory));
  }
}

// The session's own terminal is handed to the user, as a login leaves it.
TEST_F(OrdinaryUserSupport, TheTerminalIsTheUsers) {
  PtySession shell("/bin/sh", {"-c", "stat -L -c %u /proc/self/fd/0"},
                   PtyOptions().In(folder.path()).AsOrdinaryUser());
  ASSERT_TRUE(shell.WaitForExit().has_value());
  EXPECT_EQ(shell.RowText(1, 1, 5),
            std::to_string(geteuid() == 0 ? OrdinaryUser::kUid : getuid()));
}

// What the check says when the user cannot reach a program or write in the folder. Each case
// shuts the test's own user out as well as uid 65534, so that it holds whoever runs it.
TEST_F(OrdinaryUserSupport, TheCheckSaysWhatKeepsTheUserFromAProgramOrTheFolder) {
  const std::string who = "uid " + std::to_string(geteuid() == 0 ? OrdinaryUser::kUid : getuid());
  const std::string shut = folder / "shut";
  const std::string open = folder / "open";
  const struct {
    const char* what;
    std::string program;
    mode_t shutMode, programMode;
    std::string says;
  } cases[] = {
      {"a program in a folder closed to the user", shut + "/program", 0000, 0755,
       who + " cannot run " + shut + "/program (Permission denied): " + shut +
           " is closed to it; build in a folder every user can reach (for example cmake -S . "
           "-B /tmp/pyx-build, not under /root) or open it with chmod o+x " + shut + "\n"},
      {"a program closed to the user", open + "/program", 0755, 0000,
       who + " cannot run " + open + "/program (Permission denied): the program itself is "
             "closed to it; chmod o+rx " + open + "/program\n"},
      {"a folder the user cannot write in", "", 0555, 0755,
       who + " cannot write in the test's folder " + shut + " (Permission denied): point "
             "TMPDIR to a folder every user can reach, such as /tmp\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& place : {shut, open}) {
      ASSERT_TRUE(std::filesystem::create_directory(place)) << place;
      ASSERT_EQ(GiveToOrdinaryUser(place), "");
      std::ofstream(place + "/program") << "#!/bin/sh\n";
      ASSERT_EQ(chmod((place + "/program").c_str(), c.programMode), 0);
    }
    ASSERT_EQ(chmod(shut.c_str(), c.shutMode), 0);
    std::vector<std::string> programs = {"/bin/sh"};
    if (!c.program.empty()) programs.push_back(c.program);
    const OrdinaryUserCheck check = CheckOrdinaryUser(programs, c.program.empty() ? shut : open);
    EXPECT_TRUE(check.possible);
    EXPECT_EQ(check.problem, c.says);
    ASSERT_EQ(chmod(shut.c_str(), 0700), 0);
    std::filesystem::remove_all(shut);
    std::filesystem::remove_all(open);
  }
}

}  // namespace
}  // namespace pyx::test
