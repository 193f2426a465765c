#include "platform/serial/line_errors.h"

#include <cerrno>
#include <cstring>

#include "platform/services/error_code.h"
#include "platform/services/escaped_text.h"

namespace pyx {
namespace {

bool AtOpen(LineStep step) { return step == LineStep::Open || step == LineStep::Lock; }

}  // namespace

const char* LineStepName(LineStep step) {
  switch (step) {
    case LineStep::Open: return "open";
    case LineStep::Lock: return "lock";
    case LineStep::Inspect: return "inspect";
    case LineStep::Configure: return "configure";
    case LineStep::Write: return "set DTR/RTS of";
    case LineStep::Watch: return "watch the inputs of";
  }
  return "use";
}

// The README shows this table to the user, with what to do about each row.
int16_t LineErrorCode(LineStep step, int errnoValue) {
  switch (errnoValue) {
    case EACCES:
    case EPERM: return error::kPermissionDenied;  // not in the dialout group
    case EBUSY: return error::kDeviceUnavailable;  // another program holds it exclusively
    case EIO:
    case EPIPE:
    case EPROTO:
    case ESHUTDOWN: return error::kDeviceFault;  // unplugged or hung up
    case ETIMEDOUT: return error::kDeviceTimeout;
    case ENOTTY:
    case EINVAL:
    case ENOTDIR:
    case ELOOP:
    case EISDIR:
    case ENAMETOOLONG: return error::kPathFileAccessError;  // the path is no serial device
    case EMFILE:
    case ENFILE: return error::kTooManyFiles;
    case ENOMEM: return error::kOutOfMemory;
    default: break;
  }
  // EAGAIN from flock (another program has the lock), ENXIO and ENODEV (no device behind the
  // node), ENOENT (gone since start-up), and whatever else stops the open: the device is not
  // there to be had. After the open the same failures mean it went away.
  return AtOpen(step) ? error::kDeviceUnavailable : error::kDeviceFault;
}

void RaiseLineError(LineStep step, int errnoValue, const std::string& path,
                    const std::string& hint) {
  throw ErrorCode(LineErrorCode(step, errnoValue),
                  std::string("cannot ") + LineStepName(step) + " " + Escaped(path) + ": " +
                      std::strerror(errnoValue) + (hint.empty() ? "" : "; " + hint));
}

}  // namespace pyx
