#pragma once
// The two capabilities an installed tocsa.com carries as file capabilities (CAP_SYS_NICE for
// real-time scheduling, CAP_IPC_LOCK for locked memory), kept by the timing thread alone.
// Capabilities belong to a thread on Linux and a new thread inherits its creator's: so the
// program narrows them to these two before it starts any thread, the timing thread takes them
// up, and every other thread lets them go once it has started. Nothing else the program does
// (the files it opens, the terminal, the trace) ever runs with them.

namespace pyx {

// At the start, before any thread: the permitted set down to the two, none of them in effect.
// Only for an ordinary user: root's run keeps what root has (its device access among it).
void NarrowToTimingCapabilities();
// In the timing thread: the two, where permitted, put in effect.
void TakeUpTimingCapabilities();
// In the thread that started the timing thread, once it has: none left at all, so no thread it
// starts afterwards has any either.
void DropTimingCapabilities();

}  // namespace pyx
