#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/posix/posix_program_starter.h"
#include "platform/services/error_code.h"
#include "support/temp_folder.h"

namespace pyx {
namespace {

// The check looks in the current folder, so it runs in a child that moves there; the child's
// exit status is the error code raised, 0 for none, 255 when the child could not get going.
int CheckInFolder(const std::string& folder, const std::function<void()>& before = {},
                  const std::optional<std::string>& installedFolder = std::nullopt,
                  bool start = false) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(255);
    if (before) before();
    try {
      PosixProgramStarter starter(installedFolder);
      starter.Check("tocsa.com");
      if (start) {
        starter.StartInPlace("tocsa.com");
        _exit(251);  // execv failed
      }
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

// An installed pyx: the current folder's tocsa.com when there is one, even one that cannot
// run; the installed one only when the current folder has none.
TEST(GeneratorCheck, TheInstalledGeneratorStandsInOnlyForOneThatIsNotThere) {
  enum class Ran { Neither, Here, Installed };
  const struct {
    const char* what;
    std::function<void(const test::TempFolder& here, const test::TempFolder& installed)> make;
    bool installedPyx;
    int code;
    Ran ran;
  } cases[] = {
      {"both: the current folder's",
       [](const test::TempFolder& h, const test::TempFolder& i) {
         MakeScript(h / "tocsa.com", 0755);
         MakeScript(i / "tocsa.com", 0755);
       },
       true, 0, Ran::Here},
      {"only the installed one",
       [](const test::TempFolder&, const test::TempFolder& i) { MakeScript(i / "tocsa.com", 0755); },
       true, 0, Ran::Installed},
      {"only the installed one, pyx not installed",
       [](const test::TempFolder&, const test::TempFolder& i) { MakeScript(i / "tocsa.com", 0755); },
       false, error::kFileNotFound, Ran::Neither},
      {"neither", [](const test::TempFolder&, const test::TempFolder&) {}, true,
       error::kFileNotFound, Ran::Neither},
      {"a current one that is not executable is refused, not passed over",
       [](const test::TempFolder& h, const test::TempFolder& i) {
         MakeScript(h / "tocsa.com", 0644);
         MakeScript(i / "tocsa.com", 0755);
       },
       true, error::kPathFileAccessError, Ran::Neither},
      {"a current FIFO is refused",
       [](const test::TempFolder& h, const test::TempFolder& i) {
         mkfifo((h / "tocsa.com").c_str(), 0755);
         MakeScript(i / "tocsa.com", 0755);
       },
       true, error::kPathFileAccessError, Ran::Neither},
      {"an installed one that is not executable",
       [](const test::TempFolder&, const test::TempFolder& i) { MakeScript(i / "tocsa.com", 0644); },
       true, error::kPathFileAccessError, Ran::Neither},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder here;
    test::TempFolder installed;
    c.make(here, installed);
    // Each script says where it ran from by the folder it leaves its mark in.
    for (const test::TempFolder* folder : {&here, &installed}) {
      struct stat info {};
      if (stat((*folder / "tocsa.com").c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        const mode_t mode = info.st_mode & 07777;
        std::ofstream(*folder / "tocsa.com") << "#!/bin/sh\ntouch '" << (*folder / "ran") << "'\n";
        chmod((*folder / "tocsa.com").c_str(), mode);
      }
    }
    const std::optional<std::string> installedFolder =
        c.installedPyx ? std::optional<std::string>(installed.path()) : std::nullopt;
    EXPECT_EQ(CheckInFolder(here.path(), {}, installedFolder, true), c.code);
    EXPECT_EQ(access((here / "ran").c_str(), F_OK) == 0, c.ran == Ran::Here);
    EXPECT_EQ(access((installed / "ran").c_str(), F_OK) == 0, c.ran == Ran::Installed);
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
