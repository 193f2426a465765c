#pragma once
// A child process run as an ordinary user under Debian's default limits: uid and gid 65534 (the
// nobody user) without supplementary groups or capabilities, 8 MiB of locked memory, no
// real-time priority, no nice value below 0. A test run by root becomes that user in the child
// only; a test run by anyone else stays who it is and only lowers the limits.
//
//   test::PtySession pyx(PYX_BINARY, {"--simulate"},
//                        PtyOptions().In(folder.path()).AsOrdinaryUser());
//   test::ScriptSession run(folder, TOCSA_BINARY, {...},
//                           ScriptOptions().AsOrdinaryUser(OrdinaryUser{64 * 1024}));
//
// Before such a run, the test hands its folder over (GiveToOrdinaryUser) and checks that the
// user can reach the programs and the folder (CheckOrdinaryUser).

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace pyx::test {

struct OrdinaryUser {
  static constexpr uid_t kUid = 65534;
  static constexpr gid_t kGid = 65534;
  static constexpr rlim_t kDefaultLockedMemory = rlim_t{8} << 20;

  rlim_t lockedMemoryBytes = kDefaultLockedMemory;  // soft and hard limit
};

// A sanitizer's build of the programs locks no memory (its shadow would be locked with it).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kProgramsLockMemory = false;
#else
inline constexpr bool kProgramsLockMemory = true;
#endif

// In a child between fork and exec: only system calls, nothing allocated. Lowers the limits,
// drops the supplementary groups, the gid and the uid when root, and gives up every capability.
// No-new-privileges stays off, as for a user who logs in: a program installed with file
// capabilities gets them. Returns nullptr, or the name of the step that failed with errno set.
const char* BecomeOrdinaryUser(const OrdinaryUser& user) noexcept;

// The same for a child that still has a descriptor for its own standard error: on a failure
// it writes what failed there and ends the child with status 126.
void BecomeOrdinaryUserOrExit(const OrdinaryUser& user) noexcept;

// Makes the folder the ordinary user's own when the test runs as root (chown); an empty text
// on success, else what went wrong.
std::string GiveToOrdinaryUser(const std::string& folder);

struct OrdinaryUserCheck {
  // False where no process here can become the user (root without the right to change its
  // ids, as in a user namespace that does not map 65534): the case is to be skipped.
  bool possible = false;
  // What keeps the user from a program or the folder, and what to do about it; empty: nothing.
  std::string problem;
};

// Tries, in a child that becomes the ordinary user, to read and execute each program and to
// write in the folder.
OrdinaryUserCheck CheckOrdinaryUser(const std::vector<std::string>& programs,
                                    const std::string& folder);

}  // namespace pyx::test
