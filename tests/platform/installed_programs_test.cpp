// Whether the running pyx is the installed one, which alone looks beside itself.

#include "platform/posix/installed_programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace pyx {
namespace {

TEST(InstalledProgramFolder, OnlyTheInstalledFileItselfLooksBesideItself) {
  // Two separate files named pyx and a link to one of them show that the file reached decides, not
  // its name or the path used.
  test::TempFolder folder;
  std::filesystem::create_directories(folder / "usr/bin");
  // The directories must exist by now, since an ofstream creates none and would fail without a
  // word.
  std::ofstream(folder / "usr/bin/pyx") << "installed";
  std::ofstream(folder / "pyx") << "a build's";
  std::filesystem::create_symlink(folder / "usr/bin/pyx", folder / "link");
  const std::string installed = folder / "usr/bin/pyx";
  const struct {
    const char* what;
    std::string installedPyx;
    std::string running;
    // The folder of the installed file itself, so through the link it is still usr/bin; nullopt
    // where the running file is not the installed one.
    std::optional<std::string> folder;
  } cases[] = {
      {"the installed pyx", installed, installed, folder.path() + "/usr/bin"},
      {"through a link to it", installed, folder / "link", folder.path() + "/usr/bin"},
      {"a pyx elsewhere", installed, folder / "pyx", std::nullopt},
      {"nothing installed there", folder / "usr/local/bin/pyx", folder / "pyx", std::nullopt},
      {"no install path", "", folder / "pyx", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InstalledProgramFolder(c.installedPyx, c.running), c.folder) << c.what;
  }
}

}  // namespace
}  // namespace pyx
