/*
 * Turns a QEMU trace log into modem control edges and timing figures. The log is read line by line
 * into register writes, which are then narrowed to one line's modem control writes and, where
 * wanted, to a time window or to runs between pauses. From these come the edges of one output, the
 * half periods between them and the error against nominal lengths. The steps after the reading
 * take the writes in the order given and do not sort them, so they rely on the log's order. Log
 * stamps and the host's clock go through the same scaling, which makes them comparable.
 */
#include "guest/register_trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <sys/time.h>

#include "platform/services/port_addresses.h"

namespace pyx::test {
namespace {

constexpr uint32_t kSetModemControlRequest = 0x4001;

// The seconds are about 1.8e9: keep the microseconds exact by taking them apart.
double HostScale(double seconds, double micros) { return std::fmod(seconds, 100000.0) * 1e6 + micros; }

// The wall-clock stamp after "pid@": seconds and microseconds.
bool ReadStamp(const std::string& line, double& micros) {
  size_t at = line.find('@');
  size_t colon = line.find(':', at);
  if (at == std::string::npos || colon == std::string::npos) return false;
  size_t point = line.find('.', at);
  // The point must come before the colon, or a dot in the event's text would pass for the stamp's.
  if (point == std::string::npos || point > colon) return false;
  double seconds = static_cast<double>(std::strtoull(line.c_str() + at + 1, nullptr, 10));
  // Read as a whole number, the digits after the point are microseconds only because the stamp has
  // six of them.
  double fraction = std::strtod(line.c_str() + point + 1, nullptr);
  micros = HostScale(seconds, fraction);
  return true;
}

// The key includes the "0x"; parsing stops at the first character that is no hex digit, such as
// the comma in "0x4001, value". A missing key gives 0, just like a written 0.
uint32_t HexAfter(const std::string& line, const std::string& key) {
  size_t at = line.find(key);
  if (at == std::string::npos) return 0;
  return static_cast<uint32_t>(std::strtoul(line.c_str() + at + key.size(), nullptr, 16));
}

}  // namespace

double HostMicrosNow() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return HostScale(static_cast<double>(now.tv_sec), static_cast<double>(now.tv_usec));
}

// Half open, so a write at the boundary of two adjoining windows falls in the later one only.
std::vector<RegisterWrite> WritesBetween(const std::vector<RegisterWrite>& writes, double from,
                                         double to) {
  std::vector<RegisterWrite> result;
  for (const RegisterWrite& write : writes)
    if (write.micros >= from && write.micros < to) result.push_back(write);
  return result;
}

bool RegisterWrite::dtr() const { return (value & 1) != 0; }
bool RegisterWrite::rts() const { return (value & 2) != 0; }
// Bits 8 and 9 of an adapter's request say that it sets DTR and RTS.
bool RegisterWrite::sets(ModemOutput output) const {
  // A UART's register and a SET_CONTROL_LINE_STATE hold both outputs.
  if (device == Device::Uart || device == Device::CdcAcm) return true;
  // 0x202 sets RTS and leaves DTR alone, so its clear bit 0 must not be read as DTR off.
  return (value & (output == ModemOutput::Dtr ? 0x100u : 0x200u)) != 0;
}

// A log that cannot be opened gives an empty result, not an error.
std::vector<RegisterWrite> ReadRegisterWrites(const std::string& logPath,
                                              const std::vector<uint32_t>& uartAddresses) {
  std::vector<RegisterWrite> writes;
  std::ifstream log(logPath);
  std::string line;
  while (std::getline(log, line)) {
    RegisterWrite write;
    if (line.find(":memory_region_ops_write ") != std::string::npos) {
      if (line.find("name 'serial'") == std::string::npos) continue;
      write.address = HexAfter(line, " addr 0x");
      // Addresses match exactly: for the modem control register of a UART at 0x2F8 the list needs
      // 0x2FC, not the base.
      if (std::find(uartAddresses.begin(), uartAddresses.end(), write.address) ==
          uartAddresses.end())
        continue;
      write.device = RegisterWrite::Device::Uart;
      write.value = HexAfter(line, " value 0x");
    } else if (line.find(":usb_serial_handle_control ") != std::string::npos) {
      write.device = RegisterWrite::Device::UsbAdapter;
      write.address = HexAfter(line, "got control 0x");
      write.value = HexAfter(line, "value 0x");
    } else {
      continue;
    }
    if (!ReadStamp(line, write.micros)) continue;
    writes.push_back(write);
  }
  return writes;
}

// uartBase matters for a UART only; CDC-ACM writes pass on their device alone.
std::vector<RegisterWrite> ModemControlWrites(const std::vector<RegisterWrite>& writes,
                                              RegisterWrite::Device device, uint32_t uartBase) {
  std::vector<RegisterWrite> result;
  for (const RegisterWrite& write : writes) {
    if (write.device != device) continue;
    if (device == RegisterWrite::Device::Uart && write.address != uartBase + kModemControlOffset)
      continue;
    if (device == RegisterWrite::Device::UsbAdapter && write.address != kSetModemControlRequest)
      continue;
    result.push_back(write);
  }
  return result;
}

std::vector<double> EdgeTimes(const std::vector<RegisterWrite>& modemControlWrites,
                              ModemOutput output) {
  std::vector<double> edges;
  bool level = false;
  bool known = false;
  for (const RegisterWrite& write : modemControlWrites) {
    if (!write.sets(output)) continue;  // an adapter's request may leave the output alone
    // The level before the first write is unknown, so that write counts as an edge: on, on, off
    // gives edges at the first and third.
    if (!known || write.level(output) != level) edges.push_back(write.micros);
    level = write.level(output);
    known = true;
  }
  return edges;
}

std::vector<HalfPeriod> HalfPeriods(const std::vector<RegisterWrite>& modemControlWrites,
                                    const std::vector<double>& consoleOutputTimes,
                                    double marginMicros, ModemOutput output) {
  std::vector<HalfPeriod> halves;
  std::vector<double> edges;
  std::vector<bool> levels;
  bool known = false, level = false;
  for (const RegisterWrite& write : modemControlWrites) {
    if (!write.sets(output)) continue;
    if (!known || write.level(output) != level) {
      edges.push_back(write.micros);
      levels.push_back(write.level(output));
    }
    level = write.level(output);
    known = true;
  }
  // The last edge opens a level whose end was not seen, so n edges give n - 1 half periods, and
  // fewer than two give none.
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    HalfPeriod half{edges[i], edges[i + 1] - edges[i], levels[i], false};
    // The binary search needs the console times in ascending order. With a margin of 2000, a half
    // period from 10000 to 10500 is marked by output anywhere from 8000 to 10500, both included.
    auto first = std::lower_bound(consoleOutputTimes.begin(), consoleOutputTimes.end(),
                                  edges[i] - marginMicros);
    half.nearConsoleOutput = first != consoleOutputTimes.end() && *first <= edges[i + 1];
    halves.push_back(half);
  }
  return halves;
}

namespace {

// Nearest rank without interpolation: the median of four values is index 0.5 * 3 + 0.5 = 2, the
// upper middle one. The copy is sorted, so the caller's order stays.
double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

std::vector<double> HalfPeriodErrorList(const std::vector<HalfPeriod>& halfPeriods,
                                        double highMicros, double lowMicros) {
  std::vector<double> errors;
  for (const HalfPeriod& half : halfPeriods)
    if (!half.nearConsoleOutput)
      errors.push_back(std::fabs(half.micros - (half.high ? highMicros : lowMicros)));
  return errors;
}

std::vector<std::vector<RegisterWrite>> SplitAtPauses(const std::vector<RegisterWrite>& writes,
                                                      double gapMicros) {
  std::vector<std::vector<RegisterWrite>> runs;
  for (const RegisterWrite& write : writes) {
    // The gap is measured from the previous write, not from the run's start, and one of exactly
    // gapMicros does not split. Testing for empty first keeps back() off an empty vector.
    if (runs.empty() || write.micros - runs.back().back().micros > gapMicros) runs.emplace_back();
    runs.back().push_back(write);
  }
  return runs;
}

ErrorFigures HalfPeriodErrors(const std::vector<HalfPeriod>& halfPeriods, double highMicros,
                              double lowMicros) {
  ErrorFigures figures;
  std::vector<double> errors, highs, lows;
  for (const HalfPeriod& half : halfPeriods) {
    if (half.nearConsoleOutput) {
      ++figures.leftOut;
      continue;
    }
    errors.push_back(std::fabs(half.micros - (half.high ? highMicros : lowMicros)));
    (half.high ? highs : lows).push_back(half.micros);
  }
  // With nothing measured the percentiles are 0 as well, so only this count tells that from a
  // perfect train.
  figures.measured = errors.size();
  figures.p50 = Percentile(errors, 0.5);
  figures.p99 = Percentile(errors, 0.99);
  figures.max = Percentile(errors, 1.0);
  figures.medianHigh = Percentile(highs, 0.5);
  figures.medianLow = Percentile(lows, 0.5);
  return figures;
}

}  // namespace pyx::test
