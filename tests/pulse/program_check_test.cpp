#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/error_code.h"
#include "platform/posix_program_starter.h"
#include "support/temp_folder.h"

namespace pyx {
namespace {

// The check looks in the current folder, so it runs in a child that moves there; the child's
// exit status is the error code raised, 0 for none, 255 when the child could not get going.
int CheckInFolder(const std::string& folder, const std::function<void()>& before = {}) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(255);
    if (before) before();
    try {
      PosixProgramStarter().Check("tocsa.com");
    } catch (const ErrorCode& failure) {
      _exit(failure.code());
    } catch (...) {
      _exit(254);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void MakeScript(const std::string& path, mode_t mode) {
  std::ofstream(path) << "#!/bin/sh\nexit 0\n";
  chmod(path.c_str(), mode);
}

TEST(GeneratorCheck, AcceptsOnlyAnExecutableRegularFileOfTheCurrentFolder) {
  const struct {
    const char* what;
    std::function<void(const test::TempFolder&)> make;
    int code;
  } cases[] = {
      {"an executable script",
       [](const test::TempFolder& f) { MakeScript(f / "tocsa.com", 0755); }, 0},
      {"a link to an executable",
       [](const test::TempFolder& f) {
         MakeScript(f / "real", 0755);
         std::filesystem::create_symlink("real", f / "tocsa.com");
       },
       0},
      {"missing", [](const test::TempFolder&) {}, error::kFileNotFound},
      {"only in a subfolder: no search path",
       [](const test::TempFolder& f) {
         std::filesystem::create_directory(f / "bin");
         MakeScript(f / "bin/tocsa.com", 0755);
       },
       error::kFileNotFound},
      {"a dangling link",
       [](const test::TempFolder& f) { std::filesystem::create_symlink("gone", f / "tocsa.com"); },
       error::kFileNotFound},
      {"not executable", [](const test::TempFolder& f) { MakeScript(f / "tocsa.com", 0644); },
       error::kPathFileAccessError},
      {"a folder",
       [](const test::TempFolder& f) { std::filesystem::create_directory(f / "tocsa.com"); },
       error::kPathFileAccessError},
      {"a FIFO, refused without waiting for a writer",
       [](const test::TempFolder& f) { mkfifo((f / "tocsa.com").c_str(), 0755); },
       error::kPathFileAccessError},
  };
  for (const auto& c : cases) {
    test::TempFolder folder;
    c.make(folder);
    EXPECT_EQ(CheckInFolder(folder.path()), c.code) << c.what;
  }
}

TEST(GeneratorCheck, TooManyOpenFilesIsItsOwnCode) {
  test::TempFolder folder;
  MakeScript(folder / "tocsa.com", 0755);
  const int code = CheckInFolder(folder.path(), [] {
    // One check and one failure beforehand, so that a sanitizer's first look at each class
    // (which needs a descriptor of its own) is done before there are none.
    PosixProgramStarter().Check("tocsa.com");
    try {
      PosixProgramStarter().Check("no-such-program");
    } catch (const ErrorCode& failure) {
      if (failure.code() != error::kFileNotFound) _exit(252);
    }
    // Use up every descriptor the limit allows, so the check's own open finds none.
    rlimit limit{16, 16};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(253);
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
  });
  EXPECT_EQ(code, error::kTooManyFiles);
}

}  // namespace
}  // namespace pyx
