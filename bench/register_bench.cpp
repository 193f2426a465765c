// register_bench: tocsa.com's timing engine and the naive loop a script would write, side by
// side in one run of the emulated PC, on the kernel's 8250 driver (ttyS1) and on ftdi_sio (a
// USB adapter), half periods of 1 ms and 100 µs. Every edge is timed twice: where the program
// sees it (its write returned) and where the hardware would make it (the modem control
// register, in QEMU's trace). On ftdi_sio the engine also runs without its warm-ups, with the
// USB controller's interrupt on the loop's CPU and on another, and the adapter's
// GET_MODEM_STATUS requests (the warm-ups, as the device sees them) are counted per edge over
// each run's second half, where the engine is in its steady state. Prints a table and draws
// the error distributions with gnuplot. The trains are on RTS, or on the output --line names
// (as tocsa.com's --line; pair is timed on RTS, whose write carries DTR's change as well).
//
//   make bench-register                  # builds the guest image and runs this
//   build/tests/register_bench [--seconds N] [--line rts|dtr|pair] [--plot FILE.png]
//
// Emulation is not a PC: the figures compare the two loops and the two drivers within one run;
// they say nothing of a real PC's electrical timing.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "generator/wave_line.h"
#include "guest/guest_machine.h"

using namespace pyx::test;

namespace {

// FTDI's vendor request GET_MODEM_STATUS (bmRequestType 0xC0, bRequest 5): ftdi_sio's TIOCMGET,
// which is the engine's warm-up on this adapter.
constexpr uint32_t kGetModemStatusRequest = 0xC005;

struct Run {
  std::string device, loop;
  double halfMicros = 0;  // t1; t2 is the same but for tocsa.com's own run
  std::string interrupt = "loop-cpu";  // where the USB controller's interrupt goes
  bool warmUpComparison = false;  // a run of the ftdi_sio block with and without warm-ups
  double warmUpsPerEdge = -1;  // at the adapter, over the run's second half; -1: not a USB run
  double lowMicros() const { return loop == "tocsa.com" ? 500 : halfMicros; }
  std::string inProcess;  // the probe's own figures line
  std::vector<double> registerErrors;
  ErrorFigures atRegister;
};


// "probe: figures engine half P50 P99 MAX write P50 P99 edges N missed M warmups W took P50 P99"
std::map<std::string, std::string> Fields(const std::string& line) {
  std::istringstream words(line);
  std::vector<std::string> w;
  for (std::string word; words >> word;) w.push_back(word);
  std::map<std::string, std::string> fields;
  if (w.size() < 14 || w[1] != "figures") return fields;  // tocsa.com's summary has its own
  fields["half50"] = w[4], fields["half99"] = w[5], fields["halfmax"] = w[6];
  fields["write50"] = w[8], fields["write99"] = w[9], fields["edges"] = w[11];
  fields["missed"] = w[13];
  fields["warmups"] = w.size() >= 16 ? w[15] : "";
  fields["warmup50"] = w.size() >= 19 ? w[17] : "", fields["warmup99"] = w.size() >= 19 ? w[18] : "";
  return fields;
}

// Draws the 1 ms runs' error distributions (cumulative, log scale) into a PNG with gnuplot.
bool Plot(const std::vector<Run>& runs, const std::string& output) {
  if (output.find('\'') != std::string::npos) return false;  // it goes into the script quoted
  char folder[] = "/tmp/register-bench-XXXXXX";
  if (!mkdtemp(folder)) return false;
  std::ostringstream plot;
  plot << "set terminal pngcairo size 900,520 font ',10'\n"
       << "set termoption noenhanced\nset output '" << output << "'\n"
       << "set title 'Half-period error at the modem control register, 1 ms half periods "
          "(emulated PC)'\n"
       << "set xlabel '|half period - 1 ms| (µs)'\nset ylabel 'share of half periods'\n"
       << "set logscale x\nset xrange [0.5:20000]\nset yrange [0:1]\nset grid\n"
       << "set key bottom right\nplot ";
  bool first = true;
  for (const Run& run : runs) {
    if (run.halfMicros != 1000 || run.loop == "tocsa.com" || run.warmUpComparison ||
        run.registerErrors.empty())
      continue;
    std::string data = std::string(folder) + "/" + run.loop + "-" +
                       (run.device.find("USB") != std::string::npos ? "ftdi" : "8250");
    std::vector<double> errors = run.registerErrors;
    std::sort(errors.begin(), errors.end());
    std::ofstream file(data);
    for (size_t i = 0; i < errors.size(); ++i)
      file << std::max(errors[i], 0.5) << " " << static_cast<double>(i + 1) / errors.size() << "\n";
    plot << (first ? "" : ", ") << "'" << data << "' with lines lw 2 title '" << run.loop << " on "
         << (run.device.find("USB") != std::string::npos ? "ftdi_sio (USB)" : "8250 (UART)")
         << "'";
    first = false;
  }
  plot << "\n";
  std::string script = std::string(folder) + "/plot.gp";
  std::ofstream(script) << plot.str();
  bool drawn = std::system(("gnuplot '" + script + "'").c_str()) == 0;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return drawn;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 3;
  std::string waveLine = "rts";
  std::string plotPath = "register_errors.png";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--line") && i + 1 < argc &&
               pyx::generator::WaveLineNamed(argv[i + 1])) {
      waveLine = argv[++i];
    } else if (!std::strcmp(argv[i], "--plot") && i + 1 < argc) {
      plotPath = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: register_bench [--seconds N] [--line rts|dtr|pair] [--plot FILE.png]\n");
      return 2;
    }
  }
  if (std::string problem = GuestMachine::ImageProblem(); !problem.empty()) {
    std::fprintf(stderr, "register_bench: %s\n", problem.c_str());
    return 1;
  }
  // Idle virtual CPUs poll instead of halting: a halted one takes hundreds of microseconds to
  // wake under software emulation, which would be the emulator's figure, not the loop's.
  GuestMachine guest("register_bench", GuestOptions()
                                           .Argument("idle=poll")
                                           .Argument("PYX_BENCH_SECONDS=" + std::to_string(seconds))
                                           .Argument("PYX_BENCH_LINE=" + waveLine));
  guest.Boot();
  if (auto off = guest.PoweredOff(std::chrono::seconds(120 + 30 * seconds)); !off) {
    std::fprintf(stderr, "register_bench: %s\n", off.message());
    return 1;
  }

  const ModemOutput wave = waveLine == "dtr" ? ModemOutput::Dtr : ModemOutput::Rts;
  std::vector<Run> runs;
  for (const std::string& line : guest.ScenarioLines()) {
    std::istringstream words(line);
    std::string guestWord, runWord, device, loop, interrupt;
    double half = 0;
    if (line.rfind("guest: run ", 0) == 0 && (words >> guestWord >> runWord >> device >> half >> loop)) {
      Run run;
      run.device = device;
      run.loop = loop;
      run.halfMicros = half;
      if (words >> interrupt && interrupt.rfind("irq=", 0) == 0) {
        run.interrupt = interrupt.substr(4);
        run.warmUpComparison = true;
      }
      runs.push_back(run);
    } else if ((line.rfind("probe: figures", 0) == 0 || line.rfind("probe: summary", 0) == 0) &&
               !runs.empty()) {
      runs.back().inProcess = line;
    }
  }
  auto writes = guest.RegisterWrites();
  auto console = guest.ConsoleOutputTimes();
  auto uartRuns = SplitAtPauses(ModemControlWrites(writes, RegisterWrite::Device::Uart, 0x2F8), 200000);
  auto usbRuns = SplitAtPauses(ModemControlWrites(writes, RegisterWrite::Device::UsbAdapter), 200000);
  // The boot's own writes to the UART come before the first run.
  const auto runsOn = [&runs](bool usb) {
    return static_cast<size_t>(std::count_if(runs.begin(), runs.end(), [usb](const Run& run) {
      return (run.device.find("USB") != std::string::npos) == usb;
    }));
  };
  size_t uartIndex = uartRuns.size() >= runsOn(false) ? uartRuns.size() - runsOn(false) : 0;
  size_t usbIndex = 0;
  for (Run& run : runs) {
    bool usb = run.device.find("USB") != std::string::npos;
    auto& source = usb ? usbRuns : uartRuns;
    size_t& index = usb ? usbIndex : uartIndex;
    if (index >= source.size()) break;
    const std::vector<RegisterWrite>& runWrites = source[index++];
    if (usb && !runWrites.empty()) {
      // The steady state: the second half of the run, well after the start's first warm-ups.
      const double fromMicros = (runWrites.front().micros + runWrites.back().micros) / 2;
      const double toMicros = runWrites.back().micros;
      size_t statusRequests = 0;
      for (const RegisterWrite& write : WritesBetween(writes, fromMicros, toMicros))
        if (write.device == RegisterWrite::Device::UsbAdapter &&
            write.address == kGetModemStatusRequest)
          ++statusRequests;
      const size_t edges = EdgeTimes(WritesBetween(runWrites, fromMicros, toMicros), wave).size();
      run.warmUpsPerEdge = edges > 0 ? static_cast<double>(statusRequests) / edges : 0;
    }
    auto halves = HalfPeriods(runWrites, console, 2000, wave);
    // The first half periods hold the device's open and the start.
    if (halves.size() > 4) halves.erase(halves.begin(), halves.begin() + 3);
    if (!halves.empty()) halves.pop_back();
    run.registerErrors = HalfPeriodErrorList(halves, run.halfMicros, run.lowMicros());
    run.atRegister = HalfPeriodErrors(halves, run.halfMicros, run.lowMicros());
  }

  std::printf("Half-period error |interval - half| in µs, p50 / p99 / max; %d s a run; the "
              "trains on %s\n",
              seconds, waveLine.c_str());
  std::printf("| line | half | loop | USB interrupt | at the register | write returned "
              "| one write takes (p50 / p99) | half periods (left out) | missed | warm-ups "
              "| one warm-up takes (p50 / p99) | GET_MODEM_STATUS per edge, 2nd half |\n"
              "|---|---:|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::string summaries;
  for (const Run& run : runs) {
    if (run.loop == "tocsa.com") {
      summaries += std::string("  ") + (run.device.find("USB") != std::string::npos ? "ftdi_sio" : "8250") +
                   ": " + (run.inProcess.empty() ? "no summary" : run.inProcess.substr(15)) + "\n";
    }
    auto f = Fields(run.inProcess);
    bool usb = run.device.find("USB") != std::string::npos;
    std::string halves = std::to_string(static_cast<int>(run.halfMicros));
    if (run.lowMicros() != run.halfMicros)
      halves += " / " + std::to_string(static_cast<int>(run.lowMicros()));
    char perEdge[32] = "";
    if (run.warmUpsPerEdge >= 0) std::snprintf(perEdge, sizeof perEdge, "%.2f", run.warmUpsPerEdge);
    const std::string warmUpTakes =
        f["warmup50"].empty() || f["warmups"] == "0" ? "" : f["warmup50"] + " / " + f["warmup99"];
    std::printf("| %s | %s µs | %s | %s | %.0f / %.0f / %.0f | %s / %s / %s | %s / %s | %zu (%zu) "
                "| %s | %s | %s | %s |\n",
                usb ? "ftdi_sio" : "8250", halves.c_str(), run.loop.c_str(),
                usb ? run.interrupt.c_str() : "", run.atRegister.p50, run.atRegister.p99,
                run.atRegister.max, f["half50"].c_str(), f["half99"].c_str(), f["halfmax"].c_str(),
                f["write50"].c_str(), f["write99"].c_str(), run.atRegister.measured,
                run.atRegister.leftOut, f["missed"].c_str(), f["warmups"].c_str(),
                warmUpTakes.c_str(), perEdge);
  }
  std::printf("\ntocsa.com's own summaries (edge error: write returned - scheduled):\n%s",
              summaries.c_str());
  if (Plot(runs, plotPath)) {
    std::printf("\nThe distributions: %s\n", plotPath.c_str());
  } else {
    std::printf("\nNo plot: gnuplot failed or is missing (Debian package gnuplot-nox)\n");
  }
  return 0;
}
