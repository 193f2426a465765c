#pragma once
// Files in one folder of the file system (the current folder in the programs).

#include <string>

#include "platform/files.h"

namespace pyx {

class PosixFiles : public Files {
 public:
  explicit PosixFiles(std::string folder = ".") : folder_(std::move(folder)) {}
  void ReplaceFile(const std::string& name, std::span<const uint8_t> bytes) override;
  std::vector<uint8_t> ReadFile(const std::string& name) override;

 private:
  std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }
  std::string folder_;
};

}  // namespace pyx
