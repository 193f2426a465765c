#pragma once
// SIGURG as the wake-up of one thread blocked in a system call that nothing else can end (a
// wait for a serial line's inputs): its handler does nothing and is installed without
// SA_RESTART, so the call returns EINTR on the thread it is sent to. Its default action is to
// be ignored, so it is in no list of signals that end the programs.

#include <pthread.h>

#include <cstdint>

namespace pyx {

// Installs the handler (once a process) and blocks the signal on the calling thread, so that
// only a thread that unblocks it ever takes it.
void InstallWakeSignal();
// On the thread that waits: from now on the signal cuts its blocking calls short.
void TakeWakeSignalHere();
// Sends it to that thread only.
void SendWakeSignal(pthread_t thread);
// How many times the handler has run in this process, for tests.
uint64_t WakeSignalsTaken();

}  // namespace pyx
