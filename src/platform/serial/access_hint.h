#pragma once
// What a user whom the system refused a device is told to do: join the group that may open it.

#include <sys/types.h>

#include <optional>
#include <string>

namespace pyx {

// A device node's group, as its node and the system's group database give it.
struct NodeGroup {
  gid_t id = 0;
  std::optional<std::string> name;  // none where the group database has no such group
  bool mayReadAndWrite = false;     // the node's group permission bits allow both
};

// The hint behind a refused open of path, e.g. "/dev/ttyS1 belongs to the group dialout: sudo
// adduser $USER dialout, then log in again".
std::string AccessHint(const std::string& path, const NodeGroup& group);

}  // namespace pyx
