/*
 * Checks how errno values become the program's numeric error codes. Two tables feed errno values
 * straight to the mapping functions, one for file work and one for starting a program. The last
 * test makes PosixFiles fail on a real temporary folder, so that the service's own choice of code
 * is tested along with the mapping.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/posix/posix_files.h"
#include "platform/posix/system_errors.h"
#include "platform/services/error_code.h"
#include "support/error_of.h"
#include "support/temp_folder.h"

namespace pyx {
namespace {

struct ErrnoCase {
  int errnoValue;
  int16_t code;
};

TEST(SystemErrors, FileFailuresByErrno) {
  const ErrnoCase cases[] = {
      {ENOENT, 53},       {ENOSPC, 61},  {EDQUOT, 61}, {EACCES, 70}, {EPERM, 70},
      {EROFS, 70},        {EMFILE, 67},  {ENFILE, 67}, {ENOTDIR, 76}, {EIO, 57},
      {EISDIR, 75},       {ELOOP, 75},   {ETXTBSY, 75}, {ENAMETOOLONG, 64}, {ENOMEM, 7},
      {EINVAL, 57},       {EFBIG, 57},   {EXDEV, 57},  // anything else is a device I/O error
  };
  for (const ErrnoCase& c : cases)
    EXPECT_EQ(FileErrorCode(c.errnoValue), c.code) << std::strerror(c.errnoValue);
}

// The same errno can mean another code here: EACCES is 70 for a file but 75 for a program start,
// and EIO is 57 there but 75 here. The two mappings cannot be merged.
TEST(SystemErrors, ProgramStartFailuresByErrno) {
  const ErrnoCase cases[] = {
      {ENOENT, 53}, {EMFILE, 67}, {ENFILE, 67}, {ENOMEM, 7},
      {EACCES, 75}, {EISDIR, 75}, {ELOOP, 75},  {ETXTBSY, 75}, {EIO, 75},
  };
  for (const ErrnoCase& c : cases)
    EXPECT_EQ(ProgramErrorCode(c.errnoValue), c.code) << std::strerror(c.errnoValue);
}

using test::CodeOf;

const std::vector<uint8_t> kBytes{1, 2, 3};

// Real failures of the file service, each with the code the user sees.
TEST(SystemErrors, FileServiceFailuresOnARealFolder) {
  test::TempFolder folder;
  std::ofstream(folder / "plain") << "x";
  // A folder takes the very name "file", so neither reading nor replacing it can succeed.
  std::filesystem::create_directory(folder / "has-a-folder-named-file");
  std::filesystem::create_directory(folder / "has-a-folder-named-file/file");

  PosixFiles inFolder(folder.path());
  EXPECT_EQ(CodeOf([&] { inFolder.ReadFile("file"); }), error::kFileNotFound);

  // The system reports ENOENT both for a missing file and for a missing folder, yet the expected
  // codes differ, so errno alone cannot decide this case.
  PosixFiles missing(folder / "removed");
  EXPECT_EQ(CodeOf([&] { missing.ReadFile("file"); }), error::kPathNotFound);
  EXPECT_EQ(CodeOf([&] { missing.ReplaceFile("file", kBytes); }), error::kPathNotFound);

  PosixFiles underAFile(folder / "plain");
  EXPECT_EQ(CodeOf([&] { underAFile.ReadFile("file"); }), error::kPathNotFound);
  EXPECT_EQ(CodeOf([&] { underAFile.ReplaceFile("file", kBytes); }), error::kPathNotFound);

  PosixFiles blocked(folder / "has-a-folder-named-file");
  EXPECT_EQ(CodeOf([&] { blocked.ReadFile("file"); }), error::kPathFileAccessError);
  EXPECT_EQ(CodeOf([&] { blocked.ReplaceFile("file", kBytes); }), error::kPathFileAccessError);

  // Usual file systems limit a name to 255 bytes.
  const std::string tooLong(300, 'n');
  EXPECT_EQ(CodeOf([&] { inFolder.ReadFile(tooLong); }), error::kBadFileName);
}

}  // namespace
}  // namespace pyx
