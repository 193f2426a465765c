// The programs' standard descriptors: a closed one is never handed to a file opened later, and
// output that cannot be written is an errno, never SIGPIPE. Each case runs in a child process,
// whose descriptors and signals it may spoil.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/posix/standard_streams.h"
#include "support/temp_folder.h"

namespace pyx {
namespace {

// The child's exit status: body's answer, or -1 when a signal ended it.
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreams, AClosedOneIsNeverGivenToAFileOpenedLater) {
  test::TempFolder folder;
  const std::string file = folder / "trace.vcd";
  for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    SCOPED_TRACE(standard);
    const int answer = InChild([&] {
      close(standard);
      TakeClosedStandardDescriptors();
      const int opened = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
      if (opened <= STDERR_FILENO) return 1;
      // Still unusable as it was: reading 0 and writing 1 or 2 fail.
      char byte = 'x';
      const ssize_t used = standard == STDIN_FILENO ? read(standard, &byte, 1)
                                                   : write(standard, &byte, 1);
      return used < 0 && errno == EBADF ? 0 : 2;
    });
    EXPECT_EQ(answer, 0);
  }
}

TEST(StandardStreams, OutputThatCannotBeWrittenIsItsErrno) {
  struct Case {
    const char* name;
    std::function<void()> spoil;  // what standard output is made
    int errnoValue;
  };
  const Case cases[] = {
      {"/dev/full", [] { dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO); }, ENOSPC},
      {"closed", [] { close(STDOUT_FILENO); }, EBADF},
      {"a pipe nobody reads",
       [] {
         int ends[2];
         if (pipe(ends) == 0) {
           close(ends[0]);
           dup2(ends[1], STDOUT_FILENO);
         }
       },
       EPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int answer = InChild([&] {
      signal(SIGPIPE, SIG_DFL);
      c.spoil();
      return WriteStandardOutput("pulses=3\n") == c.errnoValue ? 0 : 1;
    });
    EXPECT_EQ(answer, 0) << "-1: ended by a signal";
  }
}

}  // namespace
}  // namespace pyx
