#pragma once
// Files in one folder of the file system (the current folder in the programs).

#include <functional>
#include <optional>
#include <string>

#include "platform/services/files.h"

namespace pyx {

// For tests: where a write can be stopped, and the road of a file system without unnamed files.
struct PosixFilesSeams {
  // Called once the new bytes are written and flushed, before the file has a name: a kill
  // there must leave nothing behind.
  std::function<void()> beforeNaming;
  bool withoutUnnamedFiles = false;  // as on a file system that has no O_TMPFILE
};

class PosixFiles : public Files {
 public:
  explicit PosixFiles(std::string folder = ".", PosixFilesSeams seams = {})
      : folder_(std::move(folder)), seams_(std::move(seams)) {}
  void ReplaceFile(const std::string& name, std::span<const uint8_t> bytes) override;
  std::vector<uint8_t> ReadFile(const std::string& name) override;

 private:
  std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }
  // false when the file system has no unnamed files (O_TMPFILE), or one cannot be named here;
  // nothing is left in the folder then.
  bool ReplaceThroughUnnamedFile(const std::string& name, std::span<const uint8_t> bytes);
  std::optional<std::string> LinkUnnamedFile(int fd, const std::string& name) const;
  void ReplaceThroughNamedFile(const std::string& name, std::span<const uint8_t> bytes);
  void SyncFolder(const std::string& path) const;
  std::string folder_;
  PosixFilesSeams seams_;
};

}  // namespace pyx
