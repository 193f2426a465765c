/*
 * Writes and reads go on to the wrapped service until a code is set for their kind; from then on
 * they throw before reaching it, so a failed write changes nothing there.
 */
#pragma once
// A file service whose writes or reads fail with a chosen code, for the fault paths.

#include <optional>

#include "platform/services/error_code.h"
#include "platform/services/files.h"

namespace pyx {

class FailingFiles : public Files {
 public:
  explicit FailingFiles(Files& inner) : inner_(inner) {}
  // Only the presence of a code is tested, so even 0 makes every later write fail.
  void FailWritesWith(int16_t code) { writeFailure_ = code; }
  void FailReadsWith(int16_t code) { readFailure_ = code; }
  void ReplaceFile(const std::string& name, std::span<const uint8_t> bytes) override {
    if (writeFailure_) throw ErrorCode(*writeFailure_, "injected write failure");
    inner_.ReplaceFile(name, bytes);
  }
  std::vector<uint8_t> ReadFile(const std::string& name) override {
    if (readFailure_) throw ErrorCode(*readFailure_, "injected read failure");
    return inner_.ReadFile(name);
  }
  std::vector<uint8_t> ReadBackWritten(const std::string& name) override {
    if (readFailure_) throw ErrorCode(*readFailure_, "injected read failure");
    return inner_.ReadBackWritten(name);
  }
  bool StillNamesWritten(const std::string& name) override { return inner_.StillNamesWritten(name); }

 private:
  // Not owned, so it must outlive this object.
  Files& inner_;
  std::optional<int16_t> writeFailure_;
  std::optional<int16_t> readFailure_;
};

}  // namespace pyx
