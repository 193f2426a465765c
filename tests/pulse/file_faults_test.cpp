// The parameter file when the folder or the disk will not take it, through the whole program:
// the status row says why, a key starts afresh, and "file" holds its old bytes or the new ten,
// never a part. The folders are real: a read-only one, a read-only file system and a full one
// (each a tmpfs in a mount namespace of a child process, so nothing is mounted for anyone
// else), and the names in the way of "file" are real links and folders.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/code_page.h"
#include "platform/pc/pc_colours.h"
#include "platform/services/error_code.h"
#include "shell/main_screen.h"
#include "shell/program.h"
#include "support/private_mount.h"
#include "support/screen_check.h"
#include "support/test_context.h"
#include "support/test_platform.h"

namespace pyx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// What Describe writes for t1 100, t2 200 on COM1 at 3F8.
const Bytes kNewBytes{0xFC, 0x03, 0x64, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00};
// A longer old file, so that a write through it or a part of a write would show.
const Bytes kOldBytes{'o', 'l', 'd', ' ', 'p', 'a', 'r', 'a', 'm', 'e', 't', 'e', 'r', 's', '\n'};

Bytes ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteRaw(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

std::string Hex(const Bytes& bytes) {
  std::ostringstream text;
  for (uint8_t byte : bytes) text << std::hex << int(byte) << ' ';
  return text.str();
}

struct RecordingDisplay : Display {
  std::vector<ScreenBuffer> frames;
  void Show(const ScreenBuffer& screen, const CursorState&) override { frames.push_back(screen); }
};

// A whole run of PYX on fakes, COM1 at 3F8, with the parameter file in the platform's folder.
struct DescribeRun {
  test::TestPlatform platform;
  RecordingDisplay display;
  Console console{display};
  test::TestContext context{platform, {.console = &console}};

  DescribeRun() {
    platform.memory.SetBiosPorts({0x3F8, 0, 0, 0});
    // Alt+D, Enter, t1 100, t2 200, port 1, Y; a key for whatever comes next, and one more.
    int64_t due = kNanosPerSecond;
    const auto press = [&](PcKey key, int64_t gap = kNanosPerSecond) {
      due += gap;
      platform.keys.Add(key, due);
    };
    press(PcKey::Extended(key::AltD));
    for (char c : std::string("\r100\r200\r1\rY\r"))
      press(PcKey::Char(static_cast<uint8_t>(c)));
    press(PcKey::Char('k'), 100 * kNanosPerSecond);
  }
  std::string folder() const { return platform.folder.path(); }

  // Runs until the key script is used up.
  ::testing::AssertionResult Run() {
    try {
      RunPyx(context);
      return ::testing::AssertionFailure() << "the program ended";
    } catch (const ScriptExhausted&) {
      return ::testing::AssertionSuccess();
    }
  }
};

std::string Padded(const std::string& message) {
  return message + std::string(80 - PcText(message).size(), ' ');
}

// The message was shown on the status row, and after the key the screen is the fresh main
// screen: the restart.
::testing::AssertionResult ReportedThenRestarted(const DescribeRun& run,
                                                 const std::string& message) {
  const std::vector<ScreenBuffer>& frames = run.display.frames;
  size_t reported = frames.size();
  for (size_t i = 0; i < frames.size() && reported == frames.size(); ++i)
    if (test::CellsAre(frames[i], 25, 1, Padded(message), colour::White, colour::Red)) reported = i;
  if (reported == frames.size())
    return ::testing::AssertionFailure() << "\"" << message << "\" never on the status row";
  NullDisplay none;
  Console fresh(none);
  DrawMainScreen(fresh);
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column)
      if (!(frames.back().at(row, column) == fresh.screen().at(row, column)))
        return ::testing::AssertionFailure()
               << "after the key the screen is not the fresh main screen at (" << row << ","
               << column << ")\n" << test::ScreenText(frames.back());
  return ::testing::AssertionSuccess();
}

// Describe went through: the key prompt under the form, then the generator screen.
::testing::AssertionResult WentThrough(const DescribeRun& run) {
  for (const ScreenBuffer& frame : run.display.frames)
    if (test::RowText(frame, 21, 15, 42) == "Press any key when ready....")
      return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the key prompt never showed";
}

// Nothing but these names in the folder: no temporary file left behind.
::testing::AssertionResult FolderHolds(const std::string& folder, std::vector<std::string> names) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  std::sort(names.begin(), names.end());
  if (found == names) return ::testing::AssertionSuccess();
  std::string list;
  for (const std::string& name : found) list += " " + name;
  return ::testing::AssertionFailure() << "the folder holds:" << list;
}

::testing::AssertionResult HoldsBytes(const std::string& path, const Bytes& bytes) {
  const Bytes found = ReadRaw(path);
  if (found == bytes) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << " holds " << Hex(found) << "instead of "
                                       << Hex(bytes);
}

// Runs the check in a child process, which may first give up root or take a mount namespace
// of its own; the child hands back what went wrong as text. The child leaves by _exit, so the
// parent's fixture (and its temporary folder) is cleaned up once, by the parent.
constexpr int kChildCannotPrepare = 3;

struct ChildResult {
  bool prepared = false;
  std::string problems;
  std::string why;  // when not prepared
};

ChildResult InChild(const std::function<std::string()>& prepare,
                    const std::function<std::string()>& check) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {false, {}, "no pipe"};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string text = prepare();
    int status = 0;
    if (!text.empty()) {
      status = kChildCannotPrepare;
    } else {
      text = check();
    }
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(pipeFds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(status);
  }
  close(pipeFds[1]);
  const test::ChildAnswer answer = test::ReadChildAnswer(pipeFds[0], child);
  if (!WIFEXITED(answer.status)) return {false, {}, "the child ended by a signal"};
  if (WEXITSTATUS(answer.status) == kChildCannotPrepare) return {false, {}, answer.text};
  return {true, answer.text, {}};
}

std::string Problems(const std::vector<::testing::AssertionResult>& results) {
  std::string text;
  for (const auto& result : results)
    if (!result) text += std::string(result.message()) + "\n";
  return text;
}

// Root writes through every permission bit: the child becomes the nobody user first.
std::string GiveUpRoot() {
  if (geteuid() != 0) return {};
  if (setgid(65534) != 0 || setuid(65534) != 0) return "cannot become the nobody user";
  return {};
}

using test::MountTmpfs;
using test::TakePrivateMountNamespace;

void ExpectChild(const ChildResult& result) {
  if (!result.prepared) GTEST_SKIP() << "cannot set the folder up here: " << result.why;
  EXPECT_TRUE(result.problems.empty()) << result.problems;
}

TEST(ParameterFileFaults, AFolderThatIsNotWritableIsWriteProtectedAndKeepsTheOldFile) {
  DescribeRun run;
  ASSERT_TRUE(WriteRaw(run.platform.folder / "file", kOldBytes));
  chmod(run.folder().c_str(), 0555);
  const ChildResult result = InChild(GiveUpRoot, [&] {
    return Problems({run.Run(), ReportedThenRestarted(run, "Write Protect"),
                     HoldsBytes(run.platform.folder / "file", kOldBytes),
                     FolderHolds(run.folder(), {"file"})});
  });
  chmod(run.folder().c_str(), 0700);
  ExpectChild(result);
}

TEST(ParameterFileFaults, AReadOnlyFileSystemIsWriteProtectedAndKeepsTheOldFile) {
  DescribeRun run;
  const std::string folder = run.folder();
  const auto prepare = [&]() -> std::string {
    std::string problem = TakePrivateMountNamespace();
    if (problem.empty()) problem = MountTmpfs(folder, "size=64k,mode=0755");
    if (!problem.empty()) return problem;
    if (!WriteRaw(folder + "/file", kOldBytes)) return "cannot write the old file";
    if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
              nullptr) != 0)
      return std::string("remount read-only: ") + std::strerror(errno);
    // Root too is refused on a read-only file system, with EROFS.
    if (access((folder + "/file").c_str(), W_OK) == 0 || errno != EROFS)
      return "the file system is not read-only";
    return {};
  };
  ExpectChild(InChild(prepare, [&] {
    return Problems({run.Run(), ReportedThenRestarted(run, "Write Protect"),
                     HoldsBytes(folder + "/file", kOldBytes), FolderHolds(folder, {"file"})});
  }));
}

TEST(ParameterFileFaults, AFullDiskIsDiskFullAndKeepsTheOldFile) {
  DescribeRun run;
  const std::string folder = run.folder();
  const auto prepare = [&]() -> std::string {
    std::string problem = TakePrivateMountNamespace();
    if (problem.empty()) problem = MountTmpfs(folder, "size=64k,mode=0755");
    if (!problem.empty()) return problem;
    if (!WriteRaw(folder + "/file", kOldBytes)) return "cannot write the old file";
    // Every free block taken by a filler file.
    const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::vector<char> block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    const int filled = errno;
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
    if (filled != ENOSPC) return std::string("filling the disk: ") + std::strerror(filled);
    return {};
  };
  ExpectChild(InChild(prepare, [&] {
    return Problems({run.Run(), ReportedThenRestarted(run, "Disk Full"),
                     HoldsBytes(folder + "/file", kOldBytes),
                     FolderHolds(folder, {"file", "filler"})});
  }));
}

// The injected failures of the file service: a full disk and a read-only file system as the
// service reports them, with a real old file beside them that must stay as it is.
TEST(ParameterFileFaults, InjectedFailuresKeepTheOldFile) {
  const std::pair<int16_t, const char*> cases[] = {
      {error::kDiskFull, "Disk Full"}, {error::kPermissionDenied, "Write Protect"}};
  for (auto [code, message] : cases) {
    SCOPED_TRACE(message);
    DescribeRun run;
    ASSERT_TRUE(WriteRaw(run.platform.folder / "file", kOldBytes));
    run.platform.files.FailWritesWith(code);
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(ReportedThenRestarted(run, message));
    EXPECT_TRUE(HoldsBytes(run.platform.folder / "file", kOldBytes));
    EXPECT_TRUE(FolderHolds(run.folder(), {"file"}));
  }
}

// Whatever is in the way under the name "file": a link is replaced by the new file whole and
// what it pointed to is left alone; a folder is no file to replace.
TEST(ParameterFileFaults, WhatIsInTheWayOfFile) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> make;
    std::optional<const char*> message;  // none: Describe goes through
    std::vector<std::string> names;      // in the folder afterwards
  };
  const Case cases[] = {
      {"a link to another file",
       [](const std::string& f) {
         WriteRaw(f + "/precious", kOldBytes);
         fs::create_symlink("precious", f + "/file");
       },
       std::nullopt, {"file", "precious"}},
      {"a link by absolute path to a file in another folder",
       [](const std::string& f) {
         fs::create_directory(f + "/elsewhere");
         WriteRaw(f + "/elsewhere/precious", kOldBytes);
         fs::create_symlink(f + "/elsewhere/precious", f + "/file");
       },
       std::nullopt, {"file", "elsewhere"}},
      {"a link to a read-only file",
       [](const std::string& f) {
         WriteRaw(f + "/precious", kOldBytes);
         chmod((f + "/precious").c_str(), 0444);
         fs::create_symlink("precious", f + "/file");
       },
       std::nullopt, {"file", "precious"}},
      {"a link to a folder",
       [](const std::string& f) {
         fs::create_directory(f + "/folder");
         WriteRaw(f + "/folder/precious", kOldBytes);
         fs::create_symlink("folder", f + "/file");
       },
       std::nullopt, {"file", "folder"}},
      {"a dangling link",
       [](const std::string& f) { fs::create_symlink("nowhere", f + "/file"); },
       std::nullopt, {"file"}},
      {"a folder named file",
       [](const std::string& f) {
         fs::create_directory(f + "/file");
         WriteRaw(f + "/file/precious", kOldBytes);
       },
       " 75 number error,", {"file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DescribeRun run;
    const std::string folder = run.folder();
    c.make(folder);
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(FolderHolds(folder, c.names));
    if (c.message) {
      EXPECT_TRUE(ReportedThenRestarted(run, *c.message));
      EXPECT_TRUE(fs::is_directory(folder + "/file"));
      EXPECT_TRUE(HoldsBytes(folder + "/file/precious", kOldBytes));
      continue;
    }
    EXPECT_TRUE(WentThrough(run));
    EXPECT_FALSE(fs::is_symlink(folder + "/file")) << "the link is replaced, not written through";
    EXPECT_TRUE(fs::is_regular_file(folder + "/file"));
    EXPECT_TRUE(HoldsBytes(folder + "/file", kNewBytes));
    for (const char* target : {"/precious", "/elsewhere/precious", "/folder/precious"}) {
      if (fs::exists(folder + target)) {
        EXPECT_TRUE(HoldsBytes(folder + target, kOldBytes));
      }
    }
  }
}

}  // namespace
}  // namespace pyx
