#include "platform/posix/timing_capabilities.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace pyx {
namespace {

// The kernel's own interface (what libcap wraps): a header and two words per set, for the
// calling thread only.
struct ThreadCapabilities {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

constexpr uint32_t Bit(int capability) { return uint32_t{1} << (capability % 32); }
// CAP_SYS_NICE (23) and CAP_IPC_LOCK (14) are both in the first word.
constexpr uint32_t kTimingCapabilities = Bit(CAP_SYS_NICE) | Bit(CAP_IPC_LOCK);

bool Read(ThreadCapabilities& capabilities) {
  return syscall(SYS_capget, &capabilities.header, capabilities.data) == 0;
}

void Write(ThreadCapabilities& capabilities) {
  // Lowering always succeeds; a failure leaves the thread as it was, with no more than before.
  syscall(SYS_capset, &capabilities.header, capabilities.data);
}

}  // namespace

void NarrowToTimingCapabilities() {
  if (getuid() == 0) return;
  ThreadCapabilities capabilities;
  if (!Read(capabilities)) return;
  capabilities.data[0].permitted &= kTimingCapabilities;
  capabilities.data[0].effective = 0;
  capabilities.data[0].inheritable = 0;
  for (int word = 1; word < _LINUX_CAPABILITY_U32S_3; ++word) capabilities.data[word] = {};
  Write(capabilities);
}

void TakeUpTimingCapabilities() {
  if (getuid() == 0) return;
  ThreadCapabilities capabilities;
  if (!Read(capabilities)) return;
  capabilities.data[0].effective = capabilities.data[0].permitted & kTimingCapabilities;
  if (capabilities.data[0].effective != 0) Write(capabilities);
}

void DropTimingCapabilities() {
  if (getuid() == 0) return;
  ThreadCapabilities capabilities;
  if (!Read(capabilities)) return;
  if (capabilities.data[0].permitted == 0) return;
  for (auto& word : capabilities.data) word = {};
  Write(capabilities);
}

}  // namespace pyx
