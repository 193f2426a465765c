/*
 * Runs a program as a child process in a test's folder, with each standard stream set up as asked,
 * and collects its wait status and output. The constructor forks and execs, Wait polls for the
 * end, and out() and err() read the files as they are at that moment, so call Wait first to get
 * the complete output.
 */
#include "support/script.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace pyx::test {
namespace {

// In the child, before exec: descriptor fd as the stream asks; false when it cannot be.
bool Place(int fd, Stream stream, const std::string& file, int fileFlags) {
  int source = -1;
  switch (stream) {
    case Stream::Closed: close(fd); return true;
    case Stream::File: source = open(file.c_str(), fileFlags, 0644); break;
    case Stream::Full: source = open("/dev/full", O_WRONLY); break;
    case Stream::PipeNobodyReads: {
      int ends[2];
      if (pipe(ends) != 0) return false;
      // With the only read end closed, a write raises SIGPIPE, or fails with EPIPE when that
      // signal is ignored.
      close(ends[0]);
      source = ends[1];
      break;
    }
  }
  if (source < 0 || dup2(source, fd) < 0) return false;
  // open may return fd itself if that number was free; dup2 then changes nothing, and closing
  // source would close the stream just placed.
  if (source != fd) close(source);
  return true;
}

}  // namespace

Script::Script(const TempFolder& folder, std::vector<std::string> arguments,
                     std::vector<std::pair<std::string, std::string>> environment,
                     ScriptOptions options)
    : out_(folder / "out.txt"), err_(folder / "err.txt") {
  arguments.insert(arguments.begin(), options.program);
  pid_ = fork();
  if (pid_ == 0) {
    // _exit skips the exit handlers and stdio buffers copied from the test by fork. Status 126
    // means the setup failed, 127 that execv did.
    if (chdir(folder.path().c_str()) != 0) _exit(126);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    // The signals as a shell would start it with: none blocked, SIGPIPE ignored if asked.
    sigset_t none;
    sigemptyset(&none);
    // A signal mask and ignored signals survive exec, so the test's own mask would otherwise reach
    // the program.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.sigpipeIgnored) signal(SIGPIPE, SIG_IGN);
    // Standard error last, so that a failure before can still be told on the test's own.
    const bool placed = Place(0, options.input, "/dev/null", O_RDONLY) &&
                        Place(1, options.output, out_, O_WRONLY | O_CREAT | O_TRUNC) &&
                        Place(2, options.error, err_, O_WRONLY | O_CREAT | O_TRUNC);
    if (!placed) _exit(126);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
}

Script::~Script() {
  // Once status_ is set the child is reaped and its pid may belong to another process; after a
  // failed fork pid_ is -1, which kill takes as every process.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> Script::Wait(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!status_ && std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Empty when the deadline passed: the child runs on, and Wait may be called again.
  return status_;
}

void Script::Signal(int signal) const { kill(pid_, signal); }

std::string Script::out() const { return ReadText(out_); }
std::string Script::err() const { return ReadText(err_); }

int ExitCode(const std::optional<int>& status) {
  // An exit with 3 gives 3; death by a signal, or no status yet, gives -1.
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace pyx::test
