#pragma once
// How often a serial device's path reports its inputs, as its driver says in sysfs: an FTDI
// adapter (ftdi_sio) sends its status with each packet, at latest when its latency timer runs
// out (latency_timer, in milliseconds, 16 by default); a CDC-ACM device and most other USB
// adapters on an interrupt endpoint polled at its interval (ep_XX/interval: "16ms", "125us").
// A UART has neither: its modem-status interrupt reports each change as it comes.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/serial/modem_ioctl.h"

namespace pyx {

// latency_timer's text ("16\n") in nanoseconds; nullopt for anything else.
std::optional<int64_t> LatencyTimerNs(const std::string& text);
// An endpoint's interval ("16ms\n", "125us\n") in nanoseconds; nullopt for anything else.
std::optional<int64_t> EndpointIntervalNs(const std::string& text);

// The device's report interval, 0 where sysfs tells none (a UART, or a driver not known).
int64_t ReportIntervalNs(TtyCalls& calls, int fd);

}  // namespace pyx
