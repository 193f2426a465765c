#pragma once
// Files in the current folder.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pyx {

class Files {
 public:
  virtual ~Files() = default;
  // Replaces the file of this name with exactly these bytes: afterwards it holds either the
  // old contents or the new ones whole, never a part. Failures raise their error code.
  virtual void ReplaceFile(const std::string& name, std::span<const uint8_t> bytes) = 0;
  // All bytes of the file, read in binary. Failures raise their error code.
  virtual std::vector<uint8_t> ReadFile(const std::string& name) = 0;
  // All bytes of the file this program last wrote under the name, read back from that very
  // file: another program (a second pyx in the folder) may have put a file of the same name in
  // its place since. A name this program has not written is read as ReadFile reads it.
  virtual std::vector<uint8_t> ReadBackWritten(const std::string& name) = 0;
  // True while the name still stands for the file this program last wrote under it.
  virtual bool StillNamesWritten(const std::string& name) = 0;
};

}  // namespace pyx
