/*
 * Turns the lines a guest device prints into typed records and derives from them what a driver on
 * the host side would report. SplitAtAcmDeviceRuns comes first, so that ReadAcmDeviceLog parses
 * one run at a time; the other functions take the parsed records. They share no state, and each
 * keeps its input's order.
 */
#include "guest/acm_device_log.h"

#include <map>
#include <sstream>

namespace pyx::test {
namespace {

// "word value word value ...", after the line's first words.
std::map<std::string, long long> Pairs(std::istringstream& words) {
  // Reading stops at the first word without a number after it. A repeated name keeps its last
  // value, and callers read a missing name as 0 through operator[].
  std::map<std::string, long long> pairs;
  std::string name;
  long long value = 0;
  while (words >> name >> value) pairs[name] = value;
  return pairs;
}

}  // namespace

AcmDeviceLog ReadAcmDeviceLog(const std::vector<std::string>& lines) {
  AcmDeviceLog log;
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string mark, kind;
    // A line of fewer than two words fails the extraction and is passed over like an unmarked one.
    if (!(words >> mark >> kind) || mark != "device:") continue;
    if (kind == "failed") {
      log.failures.push_back(line);
    } else if (kind == "stopped") {
      log.stopped = true;
    } else if (kind == "notify") {
      auto p = Pairs(words);
      log.notifications.push_back({static_cast<unsigned>(p["change"]), p["rts"] != 0,
                                   p["dsr"] != 0, p["dcd"] != 0, p["ri"] != 0, p["seen"],
                                   p["due"], p["sent"], p["taken"]});
    } else if (kind == "lost") {
      auto p = Pairs(words);
      log.lost.push_back({static_cast<unsigned>(p["change"]), p["rts"] != 0, p["at"]});
    } else if (kind == "request") {
      std::string request;
      words >> request;
      if (request == "line-state") {
        auto p = Pairs(words);
        log.lineStates.push_back({p["at"], p["dtr"] != 0, p["rts"] != 0});
      } else if (request == "send-break") {
        unsigned value = 0;
        words >> value;
        log.breaks.push_back(value);
      } else if (request == "set-line-coding") {
        std::string rate, bits, parity, stop;
        words >> rate >> bits >> parity >> stop;
        log.lineCodings.push_back(rate + " " + bits + " " + parity + " " + stop);
      }
    }
  }
  return log;
}

std::vector<RegisterWrite> LineStateWrites(const AcmDeviceLog& log) {
  constexpr uint32_t kSetControlLineState = 0x22;
  std::vector<RegisterWrite> writes;
  for (const LineStateRequest& request : log.lineStates) {
    // Nanoseconds become microseconds, 1500 giving 1.5; DTR is bit 0 and RTS bit 1, so both on
    // give 3.
    writes.push_back({static_cast<double>(request.atNs) / 1000, RegisterWrite::Device::CdcAcm,
                      kSetControlLineState,
                      static_cast<uint32_t>((request.dtr ? 1 : 0) | (request.rts ? 2 : 0))});
  }
  return writes;
}

std::vector<AcmDeviceRun> SplitAtAcmDeviceRuns(const std::vector<std::string>& scenarioLines) {
  constexpr const char* kMark = "guest: acm_device";
  std::vector<AcmDeviceRun> runs;
  for (const std::string& line : scenarioLines) {
    if (line.rfind(kMark, 0) == 0) {
      // The mark has 17 characters, so 18 also skips the space after it; the mark alone gives
      // empty options.
      runs.push_back({line.size() > 18 ? line.substr(18) : "", {}});
    } else if (!runs.empty()) {
      // Lines before the first mark belong to no run and are dropped.
      runs.back().lines.push_back(line);
    }
  }
  return runs;
}

std::vector<DriverView> DriverViewOf(const std::vector<SerialStateNotification>& notifications) {
  std::vector<DriverView> views;
  DriverView now;  // cdc-acm's levels start low when it binds
  for (const SerialStateNotification& notification : notifications) {
    DriverView next = now;
    next.dsr = notification.dsr, next.dcd = notification.dcd, next.ri = notification.ri;
    next.dsrCount += notification.dsr != now.dsr;
    next.dcdCount += notification.dcd != now.dcd;
    next.ringCount += notification.ri;
    // Rings count by level, but a wake needs the level to change: ri on, on, off counts 1, 2, 2
    // and wakes only at the first.
    next.wakes = next.dsrCount != now.dsrCount || next.dcdCount != now.dcdCount ||
                 (next.ringCount != now.ringCount && notification.ri != now.ri);
    views.push_back(next);
    now = next;
  }
  return views;
}

std::vector<bool> CrowdedNotifications(const std::vector<SerialStateNotification>& notifications,
                                       int64_t gapNs) {
  std::vector<bool> crowded(notifications.size(), false);
  for (size_t i = 1; i < notifications.size(); ++i) {
    // With a gap of 2 ms, notifications taken at 0, 1.5 and 5 ms mark the first two; exactly 2 ms
    // apart is not crowded.
    if (notifications[i].takenNs - notifications[i - 1].takenNs < gapNs)
      crowded[i] = crowded[i - 1] = true;
  }
  return crowded;
}

}  // namespace pyx::test
