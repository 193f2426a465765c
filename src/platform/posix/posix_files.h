#pragma once
// Files in one folder of the file system (the current folder in the programs).

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/posix/environment.h"
#include "platform/services/files.h"

namespace pyx {

// For tests: where a write can be stopped, and the road of a file system without unnamed files.
struct PosixFilesSeams {
  // Called once the new bytes are written and flushed, before the file has a name: a kill
  // there must leave nothing behind.
  std::function<void()> beforeNaming;
  bool withoutUnnamedFiles = false;  // as on a file system that has no O_TMPFILE
};

// The file last written under this name goes on to the program started in this one's place
// (execv): its descriptor stays open across the start, its number in the variable, as a serial
// line's does. The program reads what was written even if another has since replaced the name.
struct PassedOnFile {
  std::string name;
  std::string variable;
  Environment environment;
};

// Why ReadPassedOnFile found nothing to read; the program words the refusal its user sees.
class PassedOnFileUnreadable : public std::runtime_error {
 public:
  enum class Why { Missing, NotRegular, CannotOpen, CannotRead };
  PassedOnFileUnreadable(Why why, const std::string& reason)
      : std::runtime_error(reason), why(why) {}
  Why why;  // what() is the system's words for it (strerror), for CannotOpen and CannotRead
};

// In the program started: at most limit bytes from the start of the file the program before
// passed on (through file.variable), when that descriptor is the regular file file.name
// names in folder, or one that has lost its name since on the folder's file system (another
// program put its own in its place); a number that names anything else is not taken. Else the
// regular file of that name in folder, opened without waiting, so that a named pipe of that
// name cannot hold the start up. The descriptor read is closed.
std::vector<uint8_t> ReadPassedOnFile(const std::string& folder, const PassedOnFile& file,
                                      size_t limit);

class PosixFiles : public Files {
 public:
  explicit PosixFiles(std::string folder = ".", PosixFilesSeams seams = {},
                      std::optional<PassedOnFile> passedOn = std::nullopt)
      : folder_(std::move(folder)), seams_(std::move(seams)), passedOn_(std::move(passedOn)) {}
  ~PosixFiles() override;
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;
  // Each file written is kept open (its descriptor closed on exec but for the passed-on one),
  // so that it can be read back and recognised whatever happens to its name.
  void ReplaceFile(const std::string& name, std::span<const uint8_t> bytes) override;
  std::vector<uint8_t> ReadFile(const std::string& name) override;
  std::vector<uint8_t> ReadBackWritten(const std::string& name) override;
  bool StillNamesWritten(const std::string& name) override;

 private:
  // Keeps the descriptor of the file now named name, in place of the one kept before.
  void Keep(const std::string& name, int fd);
  std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }
  // false when the file system has no unnamed files (O_TMPFILE), or one cannot be named here;
  // nothing is left in the folder then.
  bool ReplaceThroughUnnamedFile(const std::string& name, std::span<const uint8_t> bytes);
  std::optional<std::string> LinkUnnamedFile(int fd, const std::string& name) const;
  void ReplaceThroughNamedFile(const std::string& name, std::span<const uint8_t> bytes);
  void SyncFolder(const std::string& path) const;
  std::string folder_;
  PosixFilesSeams seams_;
  std::optional<PassedOnFile> passedOn_;
  std::map<std::string, int> written_;  // the descriptor of the file last written under a name
};

}  // namespace pyx
