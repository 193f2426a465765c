#pragma once
// The "device:" lines of the guest's CDC-ACM device (acm_device.cpp) read back: each control
// request it saw and each notification it sent, with their times on the guest's
// CLOCK_MONOTONIC; and what the kernel's cdc-acm driver makes of those notifications.

#include <cstdint>
#include <string>
#include <vector>

#include "guest/register_trace.h"

namespace pyx::test {

struct LineStateRequest {
  int64_t atNs = 0;
  bool dtr = false, rts = false;
};

struct SerialStateNotification {
  unsigned change = 0;  // the device's count of RTS changes, from 1
  bool rts = false;
  bool dsr = false, dcd = false, ri = false;
  int64_t seenNs = 0;   // the request that changed RTS
  int64_t dueNs = 0;    // seen + the programmed delay
  int64_t sentNs = 0;   // the device's write began
  int64_t takenNs = 0;  // the host took it
};

struct LostChange {
  unsigned change = 0;
  bool rts = false;
  int64_t atNs = 0;
};

struct AcmDeviceLog {
  std::vector<LineStateRequest> lineStates;
  std::vector<SerialStateNotification> notifications;
  std::vector<LostChange> lost;
  std::vector<unsigned> breaks;  // SEND_BREAK's wValue, in order
  std::vector<std::string> lineCodings;  // "RATE BITS PARITY STOP" of each SET_LINE_CODING
  std::vector<std::string> failures;     // "device: failed ..." lines
  bool stopped = false;
};

// Reads the device's lines among others (those without the mark are passed over).
AcmDeviceLog ReadAcmDeviceLog(const std::vector<std::string>& lines);

// The SET_CONTROL_LINE_STATE requests as writes of the line's modem control, for the half
// periods and edges of register_trace.h; their times are the guest's, not QEMU's.
std::vector<RegisterWrite> LineStateWrites(const AcmDeviceLog& log);

// The scenario lines split at each "guest: acm_device OPTIONS" line: one part a device run,
// its own lines (probe's and device's) up to the next.
struct AcmDeviceRun {
  std::string options;
  std::vector<std::string> lines;
};
std::vector<AcmDeviceRun> SplitAtAcmDeviceRuns(const std::vector<std::string>& scenarioLines);

// What cdc-acm makes of the notifications, in order: its levels and its counts after each
// (it counts a change of DSR or DCD, and every notification with the ring bit set), and
// whether a TIOCMIWAIT on DSR, DCD and RI wakes for it (a change of DSR or DCD, or a new ring
// count: RI's fall wakes no one).
struct DriverView {
  bool dsr = false, dcd = false, ri = false;
  int dsrCount = 0, dcdCount = 0, ringCount = 0;
  bool wakes = false;
};
std::vector<DriverView> DriverViewOf(const std::vector<SerialStateNotification>& notifications);

// Which notifications the host took within gapNs of the one before or after: a waiter that
// wakes for one of such a pair may read the levels once for both, and a measurement see a
// glitch. Only a device thread the emulator woke late by most of a half period sends them so.
std::vector<bool> CrowdedNotifications(const std::vector<SerialStateNotification>& notifications,
                                       int64_t gapNs);

}  // namespace pyx::test
