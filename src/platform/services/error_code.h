#pragma once
// A run-time failure, carried by its code up to the one error handler.

#include <cstdint>
#include <exception>
#include <string>

namespace pyx {

// The codes the platform raises, and those the error handler has a message for though nothing
// raises them on Linux (a printer, a disk drive); ReportError turns each into its message.
namespace error {
inline constexpr int16_t kIllegalFunctionCall = 5;  // an argument out of range
inline constexpr int16_t kOverflow = 6;
inline constexpr int16_t kOutOfMemory = 7;
inline constexpr int16_t kDeviceTimeout = 24;
inline constexpr int16_t kDeviceFault = 25;
inline constexpr int16_t kOutOfPaper = 27;
inline constexpr int16_t kBadFileNameOrNumber = 52;
inline constexpr int16_t kFileNotFound = 53;
inline constexpr int16_t kDeviceIoError = 57;
inline constexpr int16_t kFileAlreadyExists = 58;
inline constexpr int16_t kDiskFull = 61;
inline constexpr int16_t kInputPastEndOfFile = 62;
inline constexpr int16_t kBadFileName = 64;
inline constexpr int16_t kTooManyFiles = 67;
inline constexpr int16_t kDeviceUnavailable = 68;
inline constexpr int16_t kPermissionDenied = 70;
inline constexpr int16_t kDiskNotReady = 71;
inline constexpr int16_t kDiskMediaError = 72;
inline constexpr int16_t kPathFileAccessError = 75;
inline constexpr int16_t kPathNotFound = 76;
}  // namespace error

class ErrorCode : public std::exception {
 public:
  explicit ErrorCode(int16_t code, std::string detail = {}, std::string subject = {})
      : code_(code), detail_(std::move(detail)), subject_(std::move(subject)),
        what_("error code " + std::to_string(code) + (subject_.empty() ? "" : ": " + subject_) +
              (detail_.empty() ? "" : ": " + detail_)) {}

  int16_t code() const noexcept { return code_; }
  // What went wrong in words, and what to do about it where there is something to do: the
  // status row has room for the code's message only, so pyx says this after it exits.
  const std::string& detail() const noexcept { return detail_; }
  // What failed as the user names it ("COM2"); empty where the detail names it already.
  const std::string& subject() const noexcept { return subject_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int16_t code_;
  std::string detail_;
  std::string subject_;
  std::string what_;
};

// Raises code 5 unless low <= value <= high.
inline void RequireRange(long long value, long long low, long long high, const char* what) {
  if (value < low || value > high) {
    throw ErrorCode(error::kIllegalFunctionCall,
                    std::string(what) + " " + std::to_string(value) + " outside " +
                        std::to_string(low) + ".." + std::to_string(high));
  }
}

}  // namespace pyx
