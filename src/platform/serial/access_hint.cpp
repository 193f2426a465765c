#include "platform/serial/access_hint.h"

#include "platform/services/escaped_text.h"

namespace pyx {
namespace {

// The group Debian's udev gives serial ports, for a node that no group of users may open.
constexpr const char* kSerialGroup = "dialout";

}  // namespace

std::string AccessHint(const std::string& path, const NodeGroup& group) {
  const std::string node = Escaped(path);
  // Root's own group is no group to join: it would give root's files away with the port.
  if (!group.mayReadAndWrite || group.id == 0) {
    const std::string named = group.name ? Escaped(*group.name) : std::to_string(group.id);
    return node + " is open to no group of users (its group is " + named +
           "): have a udev rule give it to the group " + kSerialGroup + " (GROUP=\"" +
           kSerialGroup + "\", MODE=\"0660\"), then sudo adduser $USER " + kSerialGroup +
           " and log in again";
  }
  if (!group.name)
    return node + " belongs to the group number " + std::to_string(group.id) +
           ", which this system has no name for: give it one in /etc/group, join it, then log "
           "in again";
  const std::string name = Escaped(*group.name);
  return node + " belongs to the group " + name + ": sudo adduser $USER " + name +
         ", then log in again";
}

}  // namespace pyx
