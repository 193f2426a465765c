/*
 * Starts a program in a child process with its output going to two files, and follows it until it
 * ends. The constructor forks and execs; Running polls the child and is the one place that stores
 * status_ and ended_, while Wait just calls it until the deadline. The output files are read
 * afresh on each call, so text read before the end may be partial. The time of the run has a
 * meaning only once Running or Wait has seen the end.
 */
#include "support/script_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace pyx::test {
namespace {

// The inherited environment with the options' settings on top; a later setting of a name wins.
std::vector<std::string> ChildEnvironment(const ScriptOptions& options) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  for (const auto& [name, value] : options.env) {
    // The '=' is part of the comparison, so setting PYX_COM1 removes PYX_COM1=sim but leaves
    // PYX_COM10=sim alone.
    std::erase_if(environment, [&](const std::string& entry) {
      return entry.compare(0, name.size() + 1, name + "=") == 0;
    });
    environment.push_back(name + "=" + value);
  }
  return environment;
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

ScriptSession::ScriptSession(const TempFolder& folder, const std::string& program,
                             std::vector<std::string> arguments, ScriptOptions options)
    : out_(folder / "out.txt"), err_(folder / "err.txt") {
  // Everything the child needs is built before the fork.
  arguments.insert(arguments.begin(), program);
  // argv and envp point into the strings of arguments and environment, so neither vector may
  // change once its pointers are taken.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = ChildEnvironment(options);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string& workingFolder = folder.path();
  started_ = std::chrono::steady_clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nothing = open("/dev/null", O_RDONLY);
    // _exit ends the child without running the test's own exit handlers or flushing its copied
    // buffers a second time.
    if (out < 0 || err < 0 || nothing < 0) _exit(126);
    dup2(nothing, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The output files are opened before the change of user, with the test's own rights; the
    // folder is entered after it, with the new user's.
    if (options.ordinaryUser) BecomeOrdinaryUserOrExit(*options.ordinaryUser);
    if (chdir(workingFolder.c_str()) != 0) {
      constexpr char kNoFolder[] = "test support: cannot enter the working folder\n";
      if (write(2, kNoFolder, sizeof kNoFolder - 1) < 0) {
      }
      _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

ScriptSession::~ScriptSession() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool ScriptSession::Running() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  // With WNOHANG waitpid gives 0 while the child runs. Once it gives pid_ the child is reaped, and
  // the stored status_ keeps later calls and the destructor from waiting for it again.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  status_ = ExitStatusOf(status);
  ended_ = std::chrono::steady_clock::now();
  return false;
}

std::optional<ExitStatus> ScriptSession::Wait(std::chrono::seconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (Running() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return status_;
}

void ScriptSession::Signal(int signal) const { kill(pid_, signal); }

double ScriptSession::secondsRun() const {
  return std::chrono::duration<double>(ended_ - started_).count();
}

std::string ScriptSession::out() const { return ReadText(out_); }
std::string ScriptSession::err() const { return ReadText(err_); }

}  // namespace pyx::test
