// Both programs in an address space too small for them (ulimit -v): too little memory is the
// user's to mend, so it is reported as such, in one line with what to do, never as the internal
// error (exit 70) that a fault of the program's own is.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pyx_steps.h"
#include "support/pty_session.h"
#include "support/temp_folder.h"

namespace pyx::test {
namespace {

// A sanitizer's build reserves far more address space than any limit here allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

constexpr rlim_t kMiB = 1024 * 1024;

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct LimitedRun {
  int exitCode = -1;  // -1: ended by a signal
  std::string out, err;
};

// tocsa.com with a train on a simulated line, under this limit on its address space.
LimitedRun RunTocsaWithin(const TempFolder& folder, rlim_t addressSpace) {
  const std::string out = folder / "out.txt", err = folder / "err.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const rlimit limit{addressSpace, addressSpace};
    if (outFd < 0 || errFd < 0 || chdir(folder.path().c_str()) != 0) _exit(126);
    dup2(outFd, 1);
    dup2(errFd, 2);
    setenv("PYX_COM1", "sim", 1);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    execl(TOCSA_BINARY, TOCSA_BINARY, "--t1", "1000", "--t2", "1000", "--port", "1", "--count",
          "3", "--no-screen", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  LimitedRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadText(out);
  run.err = ReadText(err);
  return run;
}

// From too small to load at all to enough: each limit gives a whole run, or the one line that
// says memory ran out (where it ran out differs: the edge ring, the timing thread's stack).
TEST(OutOfMemory, TocsaComSaysSoInOneLineAtEveryLimit) {
  if (!kAddressSpaceCanBeLimited) GTEST_SKIP() << "a sanitizer's build needs all its address space";
  TempFolder folder;
  int outOfMemory = 0, whole = 0;
  for (rlim_t mib = 6; mib <= 40; mib += 2) {
    SCOPED_TRACE(testing::Message() << "ulimit -v " << mib * 1024);
    const LimitedRun run = RunTocsaWithin(folder, mib * kMiB);
    if (run.exitCode == 127 && run.err.find("error while loading shared libraries") != std::string::npos)
      continue;  // too small for the dynamic loader: nothing of the program ran
    if (run.exitCode == 0) {
      EXPECT_EQ(run.out.rfind("pulses=3 ", 0), 0u) << run.out;
      ++whole;
      continue;
    }
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.err.rfind("tocsa.com: out of memory", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("(ulimit -v), then start tocsa.com again\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(run.out, "") << "no summary of a run that never began";
    ++outOfMemory;
  }
  EXPECT_GT(outOfMemory, 0) << "no limit was small enough to run out of memory";
  EXPECT_GT(whole, 0) << "no limit was large enough for a whole run";
}

// pyx fits where its generator does not: the hand-over's tocsa.com says so below the generator
// screen, and its status is that of a start that could not be made.
TEST(OutOfMemory, TheGeneratorPyxHandsOverToSaysSoOnTheScreen) {
  if (!kAddressSpaceCanBeLimited) GTEST_SKIP() << "a sanitizer's build needs all its address space";
  PyxFolder folder;
  ASSERT_TRUE(folder.CopyTocsaCom());
  // pyx needs some 10 MiB; the generator's edge ring and timing thread's stack alone are more.
  const std::string limitedPyx = "ulimit -v " + std::to_string(12 * 1024) + " && exec " + PYX_BINARY;
  PtySession pyx("/bin/sh", {"-c", limitedPyx},
                 PtyOptions().In(folder.folder.path()).Env("PYX_COM1", "sim").Env("PYX_SOUND", "off"));
  ASSERT_TRUE(ShowGeneratorScreen(pyx));
  pyx.SendKeys(" ");
  ASSERT_TRUE(pyx.WaitUntil(
      [](const PtySession& s) {
        return s.ScreenText().find("tocsa.com: out of memory") != std::string::npos;
      },
      "tocsa.com's word that memory ran out"));
  const std::optional<ExitStatus> status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->Exited(2)) << status->Describe();
}

}  // namespace
}  // namespace pyx::test
