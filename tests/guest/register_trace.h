#pragma once
// QEMU's trace log as register writes. With "-msg timestamp=on" every line starts with the
// host thread and its wall-clock time, "2535@1798093468.660363:", then the event:
//   memory_region_ops_write cpu 0 mr 0x... addr 0x2fc value 0xb size 1 name 'serial'
//   usb_serial_handle_control dev 0:0 got control 0x4001, value 0x303
// The first is a UART register written at an absolute I/O address; the second an FTDI
// adapter's vendor request (0x4001 sets its modem control lines: value 0x3nn sets DTR and RTS
// to the low bits nn). Times are in microseconds of the host's clock: compare intervals only.

#include <cstdint>
#include <string>
#include <vector>

namespace pyx::test {

// The modem control output a train is on.
enum class ModemOutput { Dtr, Rts };

struct RegisterWrite {
  // CdcAcm: the guest's own CDC-ACM device (acm_device_log.h), a SET_CONTROL_LINE_STATE as the
  // device saw it, its time on the guest's clock, its value the request's (DTR bit 0, RTS bit 1).
  enum class Device { Uart, UsbAdapter, CdcAcm };
  double micros = 0;
  Device device = Device::Uart;
  uint32_t address = 0;  // the I/O address for a UART; the request for the USB devices
  uint32_t value = 0;
  bool dtr() const;
  bool rts() const;
  bool level(ModemOutput output) const { return output == ModemOutput::Dtr ? dtr() : rts(); }
  // A UART's write and a CDC-ACM request set both outputs; an FTDI adapter's request says which
  // of them it sets.
  bool sets(ModemOutput output) const;
};

// The host's wall clock now, on the scale of the writes' times, to split a run into its parts.
double HostMicrosNow();

// The writes from one time on, and before another.
std::vector<RegisterWrite> WritesBetween(const std::vector<RegisterWrite>& writes, double from,
                                         double to);

// Every UART write at one of the addresses, and every adapter modem-control request, in order.
std::vector<RegisterWrite> ReadRegisterWrites(const std::string& logPath,
                                              const std::vector<uint32_t>& uartAddresses);

// The modem control writes of one line: the UART's MCR at base + 4, or the adapter's 0x4001.
std::vector<RegisterWrite> ModemControlWrites(const std::vector<RegisterWrite>& writes,
                                              RegisterWrite::Device device,
                                              uint32_t uartBase = 0);

// The times of the writes whose output differs from the write before (the first write counts).
std::vector<double> EdgeTimes(const std::vector<RegisterWrite>& modemControlWrites,
                              ModemOutput output);

// The time between two edges of the output, and whether it was high in it.
struct HalfPeriod {
  double start = 0;
  double micros = 0;
  bool high = false;
  bool nearConsoleOutput = false;  // the console transmitted in it or just before its end
};

// The half periods between the edges of one output (RTS unless told) in one line's writes.
// QEMU's console has no baud rate: a screen update leaves in one burst that holds every other
// virtual CPU's port writes back, so a half period with console output in it or within
// marginMicros before it is marked.
std::vector<HalfPeriod> HalfPeriods(const std::vector<RegisterWrite>& modemControlWrites,
                                    const std::vector<double>& consoleOutputTimes,
                                    double marginMicros, ModemOutput output = ModemOutput::Rts);

// |half period - nominal| over the half periods not marked, in microseconds.
struct ErrorFigures {
  size_t measured = 0;
  size_t leftOut = 0;  // marked near console output
  double p50 = 0, p99 = 0, max = 0;
  double medianHigh = 0, medianLow = 0;  // the half periods themselves
};
ErrorFigures HalfPeriodErrors(const std::vector<HalfPeriod>& halfPeriods, double highMicros,
                              double lowMicros);
// The errors themselves, in the order of the half periods.
std::vector<double> HalfPeriodErrorList(const std::vector<HalfPeriod>& halfPeriods,
                                        double highMicros, double lowMicros);

// The writes split where the line stood still for longer than gapMicros: one run each.
std::vector<std::vector<RegisterWrite>> SplitAtPauses(const std::vector<RegisterWrite>& writes,
                                                      double gapMicros);

}  // namespace pyx::test
