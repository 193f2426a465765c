#pragma once
// Real folders that fail as a disk does (full, read-only), each a tmpfs mounted in a mount
// namespace of the calling process alone, so that nothing is mounted for anyone else. For a
// child process of the test: the namespace lasts as long as the process.

#include <string>

namespace pyx::test {

// A private mount namespace for this process; without root, inside a user namespace that maps
// the user to root. An empty text on success, else what went wrong.
std::string TakePrivateMountNamespace();

// A tmpfs on folder with the mount options given ("size=64k,mode=0755"); the same answer.
std::string MountTmpfs(const std::string& folder, const std::string& options);

// What a child that works in such a namespace wrote back on its pipe, read to the end (the
// read side is closed then), and its wait status once it has been reaped.
struct ChildAnswer {
  std::string text;
  int status = 0;
};
ChildAnswer ReadChildAnswer(int readFd, int child);

}  // namespace pyx::test
