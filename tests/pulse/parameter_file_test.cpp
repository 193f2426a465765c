/*
 * Checks the ten-byte parameter file from its encoding to the moment another program is about to
 * use it. Values are encoded to bytes, written through a Files object into a temporary folder,
 * read back and compared, and finally kept, that is, put back if something has disturbed them. The
 * read-back and the keeping depend on an earlier write through the same PosixFiles, because they
 * ask for the file that object wrote. What lies on the disk is judged with plain streams and
 * system calls instead. Child processes stand in where a write must be killed or run without root.
 */
#include "pulse_train/parameter_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fakes/failing_files.h"
#include "platform/posix/posix_files.h"
#include "support/error_of.h"
#include "support/temp_folder.h"

namespace pyx {
namespace {

using Bytes = std::vector<uint8_t>;

// Goes round the Files classes, so a check of the disk does not rest on the code being tested. A
// missing file reads as empty, the same as a file of no bytes.
Bytes ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators take each byte as it is; formatted reading would skip blanks and line
  // ends such as 10 and 13.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteRaw(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

using test::CodeOf;

// The format's one table: each case's values encode to its bytes, and its bytes decode to
// its values again, whatever pyx or tocsa.com then make of them.
struct FormatCase {
  const char* what;
  ParameterFileValues values;
  Bytes bytes;
};
// Two bytes of address, then four for each time. In the first row the address is the port's base
// plus 4, 3F8 + 4 = 3FC, giving FC 03; 1000 is 3E8, giving E8 03 00 00; 500 is 1F4, giving F4 01
// 00 00. The shortest and longest rows also pin the limits themselves, to 1 and to 7FF89EBF, which
// is 2146999999.
const FormatCase kFormatCases[] = {
    {"COM1 at 3F8, 1000 and 500", {0x3FC, 1000, 500},
     {0xFC, 0x03, 0xE8, 0x03, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x00}},
    {"COM2 at 2F8", {0x2FC, 1000, 500},
     {0xFC, 0x02, 0xE8, 0x03, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x00}},
    {"shortest", {0x3FC, kShortestTimeUs, kShortestTimeUs},
     {0xFC, 0x03, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
    {"longest, on COM4 at 2E8", {0x2EC, kLongestTimeUs, kLongestTimeUs},
     {0xEC, 0x02, 0xBF, 0x9E, 0xF8, 0x7F, 0xBF, 0x9E, 0xF8, 0x7F}},
    {"the largest 32-bit times", {0x3EC, 4294967295u, 4294967295u},
     {0xEC, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"a million in the high bytes", {0x3FC, 3, 1000000},
     {0xFC, 0x03, 0x03, 0x00, 0x00, 0x00, 0x40, 0x42, 0x0F, 0x00}},
    {"26 is a value, not the end of the file", {0x3FC, 26, 26},
     {0xFC, 0x03, 0x1A, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00}},
    {"26 as the last byte", {0x3FC, 1000, 0x1A0001F4},
     {0xFC, 0x03, 0xE8, 0x03, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x1A}},
    {"26, 10 and 13 untranslated", {0x3FC, 0x0D0A1A, 0x1A0D0A},
     {0xFC, 0x03, 0x1A, 0x0A, 0x0D, 0x00, 0x0A, 0x0D, 0x1A, 0x00}},
    {"a port address whose low byte is 26", {0x031A, 1000, 500},
     {0x1A, 0x03, 0xE8, 0x03, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x00}},
    {"26, 10 and 13 everywhere", {0x1A1A, 0x1A0D0A1A, 0x1A0A0D1A},
     {0x1A, 0x1A, 0x1A, 0x0A, 0x0D, 0x1A, 0x1A, 0x0D, 0x0A, 0x1A}},
};

TEST(ParameterFile, TheAddressAndBothTimesLeastSignificantByteFirstBothWays) {
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.what);
    const ParameterFileBytes bytes = EncodeParameterFile(c.values);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), c.bytes);
    // Must stop the test, not just note a failure: the span below has a fixed length and would run
    // past the end of a shorter row.
    ASSERT_EQ(c.bytes.size(), kParameterFileSize);
    EXPECT_EQ(DecodeParameterFile(std::span<const uint8_t, kParameterFileSize>(c.bytes.data(),
                                                                               kParameterFileSize)),
              c.values);
  }
}

TEST(ParameterFile, WritesExactlyTheEncodedBytesAndReadsThemBack) {
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each row, so a file left by the row before cannot pass for this one's.
    test::TempFolder folder;
    PosixFiles files(folder.path());
    const ParameterFileBytes bytes = EncodeParameterFile(c.values);
    WriteParameterFile(files, bytes);
    EXPECT_EQ(ReadRaw(folder / "file"), c.bytes);
    // The read-back is content with every valid file, whatever its bytes.
    EXPECT_EQ(CodeOf([&] { ReadBackParameterFile(files, bytes); }), std::nullopt);
  }
}

// A description's times go into the file as the generator runs them: the nearest whole
// microsecond, halves to the even one.
TEST(ParameterFile, ADescriptionsTimesAreRoundedHalfToEven) {
  // The halves tell the rounding rules apart: rounding half up would turn 2.5 into 3, and rounding
  // half down or cutting off would turn 3.5 into 3. The neighbours 2.4999 and 2.5001 show that
  // only an exact half goes by evenness.
  const struct {
    double described;
    uint32_t written;
  } cases[] = {{2.5, 2}, {3.5, 4}, {1.5, 2}, {2.4999, 2}, {2.5001, 3}, {1000000.5, 1000000},
               {1000, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.described);
    EXPECT_EQ(WholeMicroseconds(c.described), c.written);
    // Encoding straight from a description has to round just as WholeMicroseconds does. The bytes
    // expected hold only the address and the two times, nothing of the description's third value.
    EXPECT_EQ(EncodeParameterFile({c.described, 500, 1}, 0x3FC),
              EncodeParameterFile(ParameterFileValues{0x3FC, c.written, 500}));
  }
}

TEST(ParameterFile, TimesBeyondThirtyTwoBitsAreAnOverflow) {
  // 4294967296 is 2 to the 32nd, the first value that needs a 33rd bit; one less still fits, as
  // checked below.
  EXPECT_EQ(CodeOf([] { WholeMicroseconds(4294967296.0); }), error::kOverflow);
  EXPECT_EQ(CodeOf([] { WholeMicroseconds(-1); }), error::kOverflow);
  EXPECT_EQ(WholeMicroseconds(4294967295.0), 4294967295u);
  // Half to even gives 0, which is below the shortest time of 1: the conversion guards the 32-bit
  // width only, not the range of usable times.
  EXPECT_EQ(WholeMicroseconds(0.5), 0u);
}

TEST(ParameterFile, ReplacesALongerOldFileByExactlyTenBytes) {
  test::TempFolder folder;
  // Far longer than ten bytes, so writing over the old file without cutting it off would leave
  // 4086 bytes of 55 behind the new ones.
  WriteRaw(folder / "file", Bytes(4096, 0x55));
  PosixFiles files(folder.path());
  WriteParameterFile(files, EncodeParameterFile({1000, 500, 1}, 0x3FC));
  EXPECT_EQ(ReadRaw(folder / "file"),
            (Bytes{0xFC, 0x03, 0xE8, 0x03, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x00}));
}

TEST(ParameterFile, ReplacesASymbolicLinkNamedFileAndLeavesItsTargetAlone) {
  test::TempFolder folder;
  const Bytes precious{'k', 'e', 'e', 'p'};
  WriteRaw(folder / "precious", precious);
  // Opening "file" for writing would follow the link and destroy the contents of "precious";
  // renaming a new file over the name replaces the link itself.
  std::filesystem::create_symlink(folder / "precious", folder / "file");
  PosixFiles files(folder.path());
  WriteParameterFile(files, EncodeParameterFile({1000, 500, 1}, 0x3FC));
  // Asked of the name itself, because the read below would follow a link that was still there.
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "file"));
  EXPECT_EQ(ReadRaw(folder / "file").size(), 10u);
  EXPECT_EQ(ReadRaw(folder / "precious"), precious);
}

TEST(ParameterFile, LeavesNothingButTheFileBehind) {
  test::TempFolder folder;
  PosixFiles files(folder.path());
  WriteParameterFile(files, EncodeParameterFile({1000, 500, 1}, 0x3FC));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"file"});
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A folder lists its entries in no particular order, so they are sorted to compare equal to a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Both roads to the new file: an unnamed file that gets a name only to be renamed, and the
// named temporary file of a file system without unnamed ones. Each gives the file the
// permissions of any new file and leaves nothing else.
TEST(ParameterFile, BothRoadsGiveTheUsualPermissionsAndLeaveOnlyTheFile) {
  for (bool withoutUnnamedFiles : {false, true}) {
    SCOPED_TRACE(withoutUnnamedFiles ? "a named temporary file" : "an unnamed file");
    test::TempFolder folder;
    WriteRaw(folder / "file", Bytes(4096, 0x55));
    // The mask belongs to the whole process. Fixing it at 022 makes a new file's usual 0666 come
    // out as 0644 whatever the tester's own mask is, and the old mask is put back straight after
    // the write.
    const mode_t mask = umask(022);
    PosixFiles files(folder.path(), PosixFilesSeams{{}, withoutUnnamedFiles});
    WriteParameterFile(files, EncodeParameterFile({1000, 500, 1}, 0x3FC));
    umask(mask);
    EXPECT_EQ(ReadRaw(folder / "file"),
              (Bytes{0xFC, 0x03, 0xE8, 0x03, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x00}));
    struct stat info {};
    ASSERT_EQ(stat((folder / "file").c_str(), &info), 0);
    // 07777 drops the file type but keeps the set-id and sticky bits, so a stray one of those
    // fails the check too.
    EXPECT_EQ(info.st_mode & 07777, mode_t{0644});
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"file"});
  }
}

// A write killed at its worst moment, the new bytes written and flushed but not yet named,
// leaves the folder as it was: the old file whole and nothing beside it.
TEST(ParameterFile, AWriteKilledBeforeTheFileHasANameLeavesNothingBehind) {
  test::TempFolder folder;
  const Bytes old{1, 2, 3};
  WriteRaw(folder / "file", old);
  const pid_t child = fork();
  if (child == 0) {
    // The hook runs once the bytes are flushed and before they have a name; there the child stops
    // itself and waits to be killed.
    PosixFiles files(folder.path(), PosixFilesSeams{[] { raise(SIGSTOP); }, false});
    const std::optional<int16_t> code =
        CodeOf([&] { WriteParameterFile(files, EncodeParameterFile({1000, 500, 1}, 0x3FC)); });
    // Leaves without unwinding or exit handlers, so the child neither destroys its copy of the
    // parent's TempFolder nor runs the test program's own ending.
    _exit(code ? 1 : 0);
  }
  int status = 0;
  // WUNTRACED makes the wait return for a child that has stopped; without it the parent would wait
  // for an end that never comes.
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the write ended without stopping before the name";
  kill(child, SIGKILL);
  // Collects the killed child, so the folder is looked at only once the process is really gone.
  // SIGKILL gave it no chance to tidy up.
  waitpid(child, &status, 0);
  EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"file"});
  EXPECT_EQ(ReadRaw(folder / "file"), old);
}

// Root writes through every permission bit, so the write runs in a child that has given up
// root first (as the nobody user); without root it runs as the tester. The child's exit status
// is the error code raised, 0 for none.
int ErrorCodeAsUnprivileged(const std::function<void()>& step) {
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first, since a process that has given up root may no longer change it. 255
    // marks a child that could not give root up.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(255);
    const std::optional<int16_t> code = CodeOf(step);
    // An exit status carries eight bits, so this serves only for codes from 1 to 254.
    _exit(code ? *code : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // -1 stands for a child ended by a signal, which matches no error code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ParameterFile, AReadOnlyFolderIsWriteProtectedAndKeepsTheOldFile) {
  test::TempFolder folder;
  const std::string readOnly = folder / "read-only";
  std::filesystem::create_directory(readOnly);
  const Bytes old{1, 2, 3};
  WriteRaw(readOnly + "/file", old);
  // The unprivileged child has to pass through the outer folder to reach the inner one; otherwise
  // the refusal could come from the wrong place.
  chmod(folder.path().c_str(), 0755);
  // Only after the old file is in place, as a tester without root could not create it any more.
  // Reading and entering stay allowed; adding or renaming entries does not.
  chmod(readOnly.c_str(), 0555);
  PosixFiles files(readOnly);
  const int code = ErrorCodeAsUnprivileged(
      [&] { WriteParameterFile(files, EncodeParameterFile({1000, 500, 1}, 0x3FC)); });
  // Put back before any assertion can leave the test, so that the folder can be emptied again.
  chmod(readOnly.c_str(), 0755);
  ASSERT_NE(code, 255) << "could not give up root to test permissions";
  EXPECT_EQ(code, error::kPermissionDenied);
  EXPECT_EQ(ReadRaw(readOnly + "/file"), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(readOnly),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(ParameterFile, AFullDiskIsReportedAsSuch) {
  test::TempFolder folder;
  PosixFiles real(folder.path());
  FailingFiles files(real);
  files.FailWritesWith(error::kDiskFull);
  EXPECT_EQ(CodeOf([&] { WriteParameterFile(files, EncodeParameterFile({1000, 500, 1}, 0x3FC)); }),
            error::kDiskFull);
  EXPECT_FALSE(std::filesystem::exists(folder / "file"));
}

// Hands back whatever bytes it was given as the file.
class StoredFiles : public Files {
 public:
  explicit StoredFiles(Bytes stored) : stored_(std::move(stored)) {}
  // Writes nothing, so what is read back depends only on the bytes given to the constructor.
  void ReplaceFile(const std::string&, std::span<const uint8_t>) override {}
  Bytes ReadFile(const std::string&) override { return stored_; }
  Bytes ReadBackWritten(const std::string&) override { return stored_; }
  bool StillNamesWritten(const std::string&) override { return true; }

 private:
  Bytes stored_;
};

TEST(ParameterFile, ReadBackAcceptsOnlyExactlyTheBytesWritten) {
  const ParameterFileBytes written{0x1A, 0x03, 0xE8, 0x03, 0x00, 0x00, 0x1A, 0x01, 0x00, 0x00};
  const Bytes same(written.begin(), written.end());
  struct ReadBackCase {
    const char* what;
    Bytes read;
    std::optional<int16_t> code;
  };
  Bytes longer = same;
  // The first ten bytes are still right, so a comparison that stopped at the tenth would miss
  // this.
  longer.push_back(0);
  Bytes changed = same;
  changed[9] = 1;
  // Too few bytes count as the end of the file reached early, 0 and 9 alike; eleven bytes, or ten
  // with one different, count as a device fault.
  const ReadBackCase cases[] = {
      {"the same bytes, byte 26 first and inside", same, std::nullopt},
      {"empty", {}, error::kInputPastEndOfFile},
      {"one byte short", Bytes(same.begin(), same.end() - 1), error::kInputPastEndOfFile},
      {"one byte more", longer, error::kDeviceIoError},
      {"the last byte changed", changed, error::kDeviceIoError},
  };
  for (const ReadBackCase& c : cases) {
    StoredFiles files(c.read);
    EXPECT_EQ(CodeOf([&] { ReadBackParameterFile(files, written); }), c.code) << c.what;
  }
}

// Two pyx in one folder: each writes "file" whole, and each reads back its own, whichever
// renamed its file into place last. Neither is told of a disk fault that is not there.
TEST(ParameterFile, EachProgramReadsBackItsOwnFileWhateverTheOtherWroteSince) {
  for (bool withoutUnnamedFiles : {false, true}) {
    SCOPED_TRACE(withoutUnnamedFiles ? "a named temporary file" : "an unnamed file");
    test::TempFolder folder;
    PosixFiles first(folder.path(), PosixFilesSeams{{}, withoutUnnamedFiles});
    PosixFiles second(folder.path(), PosixFilesSeams{{}, withoutUnnamedFiles});
    const ParameterFileBytes ones = EncodeParameterFile({1000, 500, 1}, 0x3FC);
    const ParameterFileBytes twos = EncodeParameterFile({2000, 500, 1}, 0x3FC);
    WriteParameterFile(first, ones);
    WriteParameterFile(second, twos);
    // By now the name leads to the second program's file, with D0 07 for 2000 where the first
    // wrote E8 03 for 1000. Reading by name would report a device fault, so the first must read
    // the file it wrote itself.
    EXPECT_EQ(CodeOf([&] { ReadBackParameterFile(first, ones); }), std::nullopt);
    EXPECT_EQ(CodeOf([&] { ReadBackParameterFile(second, twos); }), std::nullopt);
    EXPECT_EQ(ReadRaw(folder / "file"), Bytes(twos.begin(), twos.end()));
  }
}

// Tells a replaced file from an untouched one even when the bytes are equal, since a newly made
// file renamed into place brings its own inode. 0 means there is no such file.
ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Just before the hand-over "file" is this program's again, with its bytes, if another wrote
// its own in between or changed it in place; left alone otherwise.
TEST(ParameterFile, BeforeTheHandOverFileIsThisProgramsAgain) {
  const ParameterFileBytes ones = EncodeParameterFile({1000, 500, 1}, 0x3FC);
  const ParameterFileBytes twos = EncodeParameterFile({2000, 500, 1}, 0x3FC);
  const struct {
    const char* what;
    std::function<void(const test::TempFolder&)> meanwhile;
    bool rewritten;
  } cases[] = {
      {"nothing happened to it", [](const test::TempFolder&) {}, false},
      {"a second pyx wrote its own",
       [&](const test::TempFolder& folder) {
         PosixFiles other(folder.path());
         WriteParameterFile(other, twos);
       },
       true},
      {"it was written over in place",
       [&](const test::TempFolder& folder) {
         // Opened for both reading and writing, the file is neither cut off nor replaced: it keeps
         // its inode and its other bytes.
         std::fstream in(folder / "file", std::ios::binary | std::ios::in | std::ios::out);
         // Offset 2 is the low byte of the first time, so E8 03 becomes 07 03 and 1000 turns into
         // 775. The name still leads to the same file, and only its contents give the change away.
         in.seekp(2);
         in.put('\x07');
       },
       true},
      {"it was removed", [](const test::TempFolder& folder) { std::filesystem::remove(folder / "file"); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder folder;
    PosixFiles files(folder.path());
    WriteParameterFile(files, ones);
    ReadBackParameterFile(files, ones);
    // Noted before anything interferes, so the comparison below shows whether the file was
    // replaced in the end.
    const ino_t written = InodeOf(folder / "file");
    c.meanwhile(folder);
    KeepParameterFile(files, ones);
    EXPECT_EQ(ReadRaw(folder / "file"), Bytes(ones.begin(), ones.end()));
    // Contents alone cannot show that an undisturbed file was left alone, as rewriting it would
    // give the same bytes.
    EXPECT_EQ(InodeOf(folder / "file") != written, c.rewritten);
    // After a rewrite, the file the name leads to must also be the one this object counts as its
    // own.
    EXPECT_TRUE(files.StillNamesWritten("file"));
  }
}

TEST(ParameterFile, ReadBackOfAMissingFileIsFileNotFound) {
  test::TempFolder folder;
  PosixFiles files(folder.path());
  // Nothing was written first, and the missing file has to be reported as such, not as one that
  // ended too early.
  EXPECT_EQ(CodeOf([&] { ReadBackParameterFile(files, ParameterFileBytes{}); }),
            error::kFileNotFound);
}

}  // namespace
}  // namespace pyx
