// What an ordinary user's tocsa.com gets of the system, tried as that user (uid 65534 when the
// test is root, else the test's own user with the same limits): under
// the default limits no real-time and, with a small lock limit, no locked memory, said in the
// summary; with the capabilities the package gives the installed program, both, kept by the
// timing thread alone.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ordinary_user.h"
#include "support/script_session.h"
#include "support/summary_reader.h"
#include "support/temp_folder.h"

namespace pyx::test {
namespace {

const char* Locked(bool locked) { return locked && kProgramsLockMemory ? "yes" : "no"; }
// CAP_SYS_NICE (23) and CAP_IPC_LOCK (14), as /proc shows a thread's permitted set.
constexpr unsigned long long kTimingCapabilities = (1ULL << 23) | (1ULL << 14);

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The permitted capabilities of each of a process's threads.
std::vector<unsigned long long> ThreadCapabilities(pid_t pid) {
  std::vector<unsigned long long> threads;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::istringstream status(ReadText(task.path() / "status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("CapPrm:", 0) == 0) threads.push_back(std::stoull(line.substr(7), nullptr, 16));
  }
  return threads;
}

// The train on a simulated line, run as the ordinary user with this lock limit; while it runs,
// the threads' capabilities are looked at.
struct UserRun {
  Summary summary;
  std::vector<unsigned long long> threads;
  int exitCode = -1;
  std::string err;
};

UserRun RunAsOrdinaryUser(const TempFolder& folder, const std::string& program, rlim_t lockLimit) {
  ScriptSession session(
      folder, program, {"--t1", "1000", "--t2", "1000", "--port", "1", "--seconds", "1"},
      ScriptOptions().Env("PYX_COM1", "sim").AsOrdinaryUser(OrdinaryUser{lockLimit}));
  UserRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (session.Running() && std::chrono::steady_clock::now() < deadline) {
    // The latest look that finds the timing thread: well after its start, when the thread that
    // started it has let its own copy go.
    const std::vector<unsigned long long> threads = ThreadCapabilities(session.pid());
    if (threads.size() >= 2) run.threads = threads;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::optional<ExitStatus> status = session.Wait(std::chrono::seconds(0));
  run.exitCode = status && status->exited ? status->code : -1;
  run.summary = ParseSummaryLine(session.out());
  run.err = session.err();
  return run;
}

class TimingRights : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy of the program of its own, which the ordinary user may run and which may be given
    // capabilities without touching the build's.
    program = folder / "tocsa.com";
    std::filesystem::copy_file(TOCSA_BINARY, program);
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    ASSERT_EQ(GiveToOrdinaryUser(folder.path()), "");
    const OrdinaryUserCheck check = CheckOrdinaryUser({program}, folder.path());
    if (!check.possible) GTEST_SKIP() << check.problem;
    ASSERT_TRUE(check.problem.empty()) << check.problem;
  }
  TempFolder folder;
  std::string program;
};

TEST_F(TimingRights, UnderTheDefaultLimitsItRunsAndSaysWhatItLacks) {
  struct Case {
    rlim_t lockLimit;
    bool locked;
  };
  // Debian's default (8 MiB) holds the ring and the timing thread's stack; 64 KiB does not.
  for (const Case c : {Case{8 << 20, true}, Case{64 << 10, false}}) {
    SCOPED_TRACE(::testing::Message() << "lock limit " << c.lockLimit);
    const UserRun run = RunAsOrdinaryUser(folder, program, c.lockLimit);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.summary.word("realtime"), "refused");
    EXPECT_EQ(run.summary.word("memory_locked"), Locked(c.locked));
    EXPECT_GT(run.summary.at("pulses"), 0);
    for (unsigned long long capabilities : run.threads) EXPECT_EQ(capabilities, 0u);
  }
}

TEST_F(TimingRights, WithTheInstalledCapabilitiesOnlyTheTimingThreadHasThem) {
  const std::string setcap = "setcap cap_sys_nice,cap_ipc_lock=ep '" + program + "' 2>/dev/null";
  if (std::system(setcap.c_str()) != 0)
    GTEST_SKIP() << "setcap (libcap2-bin) cannot give " << program << " capabilities here";
  const UserRun run = RunAsOrdinaryUser(folder, program, 64 << 10);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Allowed: whether it is used depends on the margin, which a loaded machine widens until
  // 1 ms half periods are spun through ("no").
  EXPECT_NE(run.summary.word("realtime"), "refused");
  EXPECT_EQ(run.summary.word("memory_locked"), Locked(true));
  // The screen's thread without any, the timing thread with the two.
  ASSERT_EQ(run.threads.size(), 2u);
  EXPECT_EQ(run.threads[0] + run.threads[1], kTimingCapabilities);
  EXPECT_TRUE(run.threads[0] == 0 || run.threads[1] == 0);
}

}  // namespace
}  // namespace pyx::test
