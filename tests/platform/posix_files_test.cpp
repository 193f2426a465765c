// The files the program writes are kept open: read back and recognised whatever happens to
// their name, and the parameter file's descriptor passed on to the program started in its place.

#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/error_code.h"
#include "support/error_of.h"
#include "support/temp_folder.h"

namespace pyx {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kMine{1, 2, 3};
const Bytes kTheirs{4, 5, 6, 7};

TEST(PosixFiles, TheFileWrittenIsReadBackWhateverIsPutUnderItsNameSince) {
  for (bool withoutUnnamedFiles : {false, true}) {
    SCOPED_TRACE(withoutUnnamedFiles ? "a named temporary file" : "an unnamed file");
    test::TempFolder folder;
    PosixFiles mine(folder.path(), PosixFilesSeams{{}, withoutUnnamedFiles});
    PosixFiles theirs(folder.path());
    mine.ReplaceFile("file", kMine);
    EXPECT_TRUE(mine.StillNamesWritten("file"));
    theirs.ReplaceFile("file", kTheirs);
    EXPECT_FALSE(mine.StillNamesWritten("file"));
    EXPECT_TRUE(theirs.StillNamesWritten("file"));
    EXPECT_EQ(mine.ReadBackWritten("file"), kMine);
    EXPECT_EQ(mine.ReadFile("file"), kTheirs);
    std::filesystem::remove(folder / "file");
    EXPECT_FALSE(theirs.StillNamesWritten("file"));
    EXPECT_EQ(theirs.ReadBackWritten("file"), kTheirs);
  }
}

TEST(PosixFiles, ANameNotWrittenHereIsReadByName) {
  test::TempFolder folder;
  PosixFiles files(folder.path());
  EXPECT_FALSE(files.StillNamesWritten("file"));
  EXPECT_EQ(test::CodeOf([&] { files.ReadBackWritten("file"); }), error::kFileNotFound);
  std::ofstream(folder / "file") << "abc";
  EXPECT_EQ(files.ReadBackWritten("file"), (Bytes{'a', 'b', 'c'}));
  EXPECT_FALSE(files.StillNamesWritten("file"));
}

// Like a serial line's: the descriptor is left open across execv, its number in the variable;
// the next write passes its own file on instead. Every other file kept is closed on exec.
TEST(PosixFiles, ThePassedOnFileStaysOpenAcrossTheStartWithItsNumberInTheVariable) {
  for (bool withoutUnnamedFiles : {false, true}) {
    SCOPED_TRACE(withoutUnnamedFiles ? "a named temporary file" : "an unnamed file");
    test::TempFolder folder;
    auto variables = std::make_shared<std::map<std::string, std::string>>();
    PosixFiles files(folder.path(), PosixFilesSeams{{}, withoutUnnamedFiles},
                     PassedOnFile{"file", "PYX_PARAMETER_FILE_FD", Environment::Over(variables)});
    files.ReplaceFile("other", kMine);
    EXPECT_EQ(variables->count("PYX_PARAMETER_FILE_FD"), 0u);

    files.ReplaceFile("file", kMine);
    ASSERT_EQ(variables->count("PYX_PARAMETER_FILE_FD"), 1u);
    const int first = std::stoi(variables->at("PYX_PARAMETER_FILE_FD"));
    EXPECT_EQ(fcntl(first, F_GETFD) & FD_CLOEXEC, 0);
    Bytes through(16);
    through.resize(static_cast<size_t>(pread(first, through.data(), through.size(), 0)));
    EXPECT_EQ(through, kMine);

    files.ReplaceFile("file", kTheirs);
    const int second = std::stoi(variables->at("PYX_PARAMETER_FILE_FD"));
    EXPECT_NE(second, first);
    EXPECT_EQ(fcntl(first, F_GETFD), -1) << "the file before is closed";
    EXPECT_EQ(fcntl(second, F_GETFD) & FD_CLOEXEC, 0);

    // "other" is kept too, but closed on exec: of this folder's files only the passed-on one
    // stays open across it.
    int closedOnExec = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      const int fd = std::stoi(entry.path().filename().string());
      if (fd > 2 && fd != second && std::filesystem::read_symlink(entry.path()).string().rfind(
                                        folder.path(), 0) == 0) {
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
        ++closedOnExec;
      }
    }
    EXPECT_EQ(closedOnExec, 1) << "the kept \"other\"";
  }
}

}  // namespace
}  // namespace pyx
