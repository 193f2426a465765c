#include "shell/report_error.h"

#include <array>

#include "platform/services/error_code.h"
#include "toolkit/run_control.h"
#include "toolkit/status_prompt.h"

namespace pyx {
namespace {

struct ErrorMessageRow {
  int16_t code;
  const char* message;
};

// Tested in this order; every other code gets its number.
constexpr std::array<ErrorMessageRow, 11> kErrorMessages{{
    {error::kOutOfMemory, "Out of memory !"},
    {error::kDeviceTimeout, "Device Unable !"},
    {error::kDeviceFault, "Device Unable !"},
    {error::kDeviceUnavailable, "Device Unable !"},
    {error::kOutOfPaper, "Paper !"},
    {error::kFileNotFound, "File not found"},
    {error::kDiskFull, "Disk Full"},
    {error::kPermissionDenied, "Write Protect"},
    {error::kDiskNotReady, "Device not Ready"},
    {error::kDiskMediaError, "Disk Failure"},
    {error::kFileAlreadyExists, "File Exist"},
}};

constexpr const char* kNumberErrorSuffix = " number error,";

}  // namespace

std::string ErrorMessage(int16_t code) {
  for (const ErrorMessageRow& row : kErrorMessages)
    if (row.code == code) return row.message;
  // The number in its sign place: a blank, or "-" for a negative code.
  const std::string sign = code < 0 ? "-" : " ";
  const int magnitude = code < 0 ? -static_cast<int>(code) : code;
  return sign + std::to_string(magnitude) + kNumberErrorSuffix;
}

void ReportError(Context& context, int16_t code) {
  std::string text = ErrorMessage(code);
  StatusPrompt(context, text);
  // An extended key answers the prompt with its NUL; its scan code is still owed and belongs to
  // that answer, not to the fresh main screen.
  if (text == std::string(1, kPromptedExtendedKey)) context.keyCharacters.WaitForOneKey();
  RestartProgram();
}

}  // namespace pyx
