// acm_delay_bench: how close tocsa.com --measure comes to a device's own delay on a CDC-ACM line.
// In one run of the emulated PC, the guest's own CDC-ACM device (tests/guest/acm_device.cpp)
// behind the kernel's cdc-acm driver answers each change of RTS on DSR after a programmed
// delay, and tocsa.com --measure dsr times the answers over 10 / 10 ms pulses. For each pair of
// delays (after a rise, after a fall) the table gives what tocsa.com measured against what was
// programmed, the resolution it stated, the edges that came back, and the device's own
// lateness: how long after its due time its notification left, on the same guest clock, as
// its log says. Prints a table.
//
//   make bench-acm                  # builds the guest image and runs this
//   build/tests/acm_delay_bench [--pulses N]
//
// Emulation is not a PC: the USB bus is dummy_hcd's, serving its transfers in a timer every
// 125 us microframe, and every wake-up of a virtual CPU is the emulator's. The figures say how
// much of the emulated path the measurement sees, not what a real adapter would show.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "guest/acm_device_log.h"
#include "guest/guest_machine.h"
#include "support/summary_reader.h"

using namespace pyx::test;

namespace {

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5)];
}

// "--follow dsr --after-rise A --after-fall B": A and B in microseconds.
bool ProgrammedDelays(const std::string& options, double& riseUs, double& fallUs) {
  std::istringstream words(options);
  std::string word;
  riseUs = fallUs = -1;
  while (words >> word) {
    if (word == "--after-rise") words >> riseUs;
    else if (word == "--after-fall") words >> fallUs;
  }
  return riseUs >= 0 && fallUs >= 0;
}

// The field, or "-" when the summary lacks it or it is null.
std::string Field(const Summary& summary, const std::string& name) {
  auto found = summary.values.find("measurement." + name);
  return found == summary.values.end() || found->second == "null" ? "-" : found->second;
}

// Measured less programmed, to a tenth, or "-".
std::string Error(const Summary& summary, const std::string& name, double programmedUs) {
  const std::string measured = Field(summary, name);
  if (measured == "-") return measured;
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f", std::strtod(measured.c_str(), nullptr) - programmedUs);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int pulses = 200;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--pulses") && i + 1 < argc) {
      pulses = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: acm_delay_bench [--pulses N]\n");
      return 2;
    }
  }
  if (std::string problem = GuestMachine::ImageProblem(); !problem.empty()) {
    std::fprintf(stderr, "acm_delay_bench: %s\n", problem.c_str());
    return 1;
  }
  // Idle virtual CPUs poll instead of halting, as in the register benchmark: a halted one
  // takes hundreds of microseconds to wake under software emulation.
  GuestMachine guest("acm_bench", GuestOptions()
                                      .Argument("idle=poll")
                                      .Argument("PYX_BENCH_PULSES=" + std::to_string(pulses)));
  guest.Boot();
  if (auto off = guest.PoweredOff(std::chrono::seconds(120 + pulses / 5)); !off) {
    std::fprintf(stderr, "acm_delay_bench: %s\n", off.message());
    return 1;
  }

  std::printf("tocsa.com --port 1 --t1 10000 --t2 10000 --count %d --measure dsr --json through "
              "the guest's CDC-ACM device; delays in µs, p50 / p99\n", pulses);
  std::printf("| programmed after a rise / a fall | measured after a rise | after a fall "
              "| error of the p50s (rise, fall) | resolution stated | rises back / lost "
              "| falls back / lost | extra | the device's own lateness |\n"
              "|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  int failures = 0;
  for (const AcmDeviceRun& run : SplitAtAcmDeviceRuns(guest.ScenarioLines())) {
    double riseUs = 0, fallUs = 0;
    if (!ProgrammedDelays(run.options, riseUs, fallUs)) continue;
    Summary summary;
    bool read = false;
    for (const std::string& line : run.lines) {
      if (line.rfind("probe: summary ", 0) != 0) continue;
      try {
        summary = ParseFlatJson(line.substr(15));
        read = true;
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "acm_delay_bench: %s: %s\n", failure.what(), line.c_str());
      }
    }
    if (!read) {
      std::printf("| %.0f / %.0f | no summary: see the guest's console log (PYX_GUEST_LOGS) |\n",
                  riseUs, fallUs);
      ++failures;
      continue;
    }
    const AcmDeviceLog device = ReadAcmDeviceLog(run.lines);
    std::vector<double> lateness;
    for (const SerialStateNotification& sent : device.notifications)
      lateness.push_back(static_cast<double>(sent.sentNs - sent.dueNs) / 1000);
    std::printf("| %.0f / %.0f | %s / %s | %s / %s | %s, %s | %s | %s / %s | %s / %s | %s "
                "| %.0f / %.0f |\n",
                riseUs, fallUs, Field(summary, "rise_p50_us").c_str(),
                Field(summary, "rise_p99_us").c_str(), Field(summary, "fall_p50_us").c_str(),
                Field(summary, "fall_p99_us").c_str(),
                Error(summary, "rise_p50_us", riseUs).c_str(),
                Error(summary, "fall_p50_us", fallUs).c_str(),
                Field(summary, "resolution_us").c_str(), Field(summary, "rises_back").c_str(),
                Field(summary, "rises_lost").c_str(), Field(summary, "falls_back").c_str(),
                Field(summary, "falls_lost").c_str(), Field(summary, "extra").c_str(),
                Percentile(lateness, 0.5), Percentile(lateness, 0.99));
  }
  return failures == 0 ? 0 : 1;
}
