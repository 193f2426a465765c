// The programs as an ordinary user runs them on Debian: no capabilities, no real-time
// priority, and the memory lock limit a login gets (8 MiB). As root the test runs them as
// nobody (65534, no groups); as an ordinary user, as that user.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace pyx::test {
namespace {

constexpr rlim_t kLoginMemoryLockLimit = rlim_t{8} << 20;

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Ended {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string out, err;
};

// Runs the program as the ordinary user, standard output and error into files, and waits for
// its end (killing it at a generous deadline).
Ended RunAsOrdinaryUser(const TempFolder& folder, std::vector<std::string> arguments,
                        const std::vector<std::pair<std::string, std::string>>& environment) {
  const std::string outPath = folder / "out.txt", errPath = folder / "err.txt";
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nothing = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || nothing < 0) _exit(126);
    dup2(nothing, 0);
    dup2(out, 1);
    dup2(err, 2);
    const rlimit lockLimit{kLoginMemoryLockLimit, kLoginMemoryLockLimit};
    if (setrlimit(RLIMIT_MEMLOCK, &lockLimit) != 0) _exit(125);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                           setresuid(65534, 65534, 65534) != 0))
      _exit(125);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Ended ended;
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  ended.out = ReadText(outPath);
  ended.err = ReadText(errPath);
  return ended;
}

// The generator asks for locked memory; where the limit allows less than it needs, it runs
// without (or with what it may lock), never failing for it.
TEST(OrdinaryUser, TocsaComFromAScriptRunsUnderTheLoginsMemoryLockLimit) {
  TempFolder folder;
  const Ended run = RunAsOrdinaryUser(
      folder, {TOCSA_BINARY, "--t1", "1000", "--t2", "500", "--port", "1", "--count", "20"},
      {{"PYX_COM1", "sim"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("pulses=20 ", 0), 0u) << run.out;
}

}  // namespace
}  // namespace pyx::test
