#include "platform/serial/report_interval.h"

#include <vector>

#include "platform/services/clock.h"

namespace pyx {
namespace {

// Digits, then the rest (a unit, a newline); nullopt without digits or beyond a day's worth.
std::optional<int64_t> LeadingNumber(const std::string& text, size_t& end) {
  int64_t value = 0;
  end = 0;
  for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end) {
    value = value * 10 + (text[end] - '0');
    if (value > 86'400'000'000) return std::nullopt;
  }
  if (end == 0) return std::nullopt;
  return value;
}

std::string WithoutNewline(const std::string& text) {
  return !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
}

// The interrupt IN endpoints of the folder (the device's own, or its USB interface's).
std::optional<int64_t> InterruptEndpointIntervalNs(TtyCalls& calls, int fd,
                                                   const std::string& folder) {
  std::vector<std::string> names;
  if (calls.ListDeviceFolder(fd, folder, names) != 0) return std::nullopt;
  for (const std::string& name : names) {
    if (name.rfind("ep_", 0) != 0) continue;
    std::string type, direction, interval;
    const std::string endpoint = folder + name + "/";
    if (calls.ReadDeviceFile(fd, endpoint + "type", type) != 0 ||
        WithoutNewline(type) != "Interrupt")
      continue;
    if (calls.ReadDeviceFile(fd, endpoint + "direction", direction) != 0 ||
        WithoutNewline(direction) != "in")
      continue;
    if (calls.ReadDeviceFile(fd, endpoint + "interval", interval) != 0) continue;
    if (std::optional<int64_t> ns = EndpointIntervalNs(interval)) return ns;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> LatencyTimerNs(const std::string& text) {
  size_t end = 0;
  const std::optional<int64_t> millis = LeadingNumber(text, end);
  if (!millis || WithoutNewline(text.substr(end)) != "") return std::nullopt;
  return *millis * kNanosPerMilli;
}

std::optional<int64_t> EndpointIntervalNs(const std::string& text) {
  size_t end = 0;
  const std::optional<int64_t> value = LeadingNumber(text, end);
  if (!value) return std::nullopt;
  const std::string unit = WithoutNewline(text.substr(end));
  if (unit == "ms") return *value * kNanosPerMilli;
  if (unit == "us") return *value * kNanosPerMicro;
  return std::nullopt;
}

int64_t ReportIntervalNs(TtyCalls& calls, int fd) {
  std::string text;
  if (calls.ReadDeviceFile(fd, "latency_timer", text) == 0)
    if (std::optional<int64_t> ns = LatencyTimerNs(text)) return *ns;
  // A CDC-ACM tty belongs to its control interface, whose endpoint carries the notifications;
  // a usb-serial port is a folder below its interface.
  for (const char* folder : {"", "../"})
    if (std::optional<int64_t> ns = InterruptEndpointIntervalNs(calls, fd, folder)) return *ns;
  return 0;
}

}  // namespace pyx
