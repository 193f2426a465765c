/*
 * Runs a scenario in a QEMU virtual machine and gives tests what it printed and which registers it
 * wrote. Boot starts QEMU with its console, serial output, trace and QMP socket all under folder_,
 * and has to come before PoweredOff and LogShows, which work on the session it stores in console_.
 * The log and trace readers go back to the files on each call, so they see whatever has been
 * written by then. Monitor sends a command to the running QEMU over a connection of its own.
 */
#include "guest/guest_machine.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace pyx::test {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string ImageFile(const char* name) { return std::string(PYX_GUEST_IMAGE_DIR) + "/" + name; }

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Takes the first folder of PATH that holds an executable of this name, or two usual folders when
// PATH is unset. An empty result means none was found.
std::string FindOnPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    std::string candidate = folder + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// A file that can't be opened reads as empty, so a log that does not exist yet looks like one
// without text.
std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Tail(const std::string& text, size_t length) {
  return text.size() <= length ? text : text.substr(text.size() - length);
}

// One QMP connection: the greeting, the capabilities handshake, then commands.
class MonitorConnection {
 public:
  // Any failure on the way closes the socket, so ok() is true only after the whole handshake.
  explicit MonitorConnection(const std::string& socketPath) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed, and copying one byte less than the field holds keeps the
    // terminating zero.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      Close();
      return;
    }
    // QMP greets first and takes no other command until qmp_capabilities has been answered, so
    // these steps keep this order.
    if (!ReadUntil("\"QMP\"") || !Send(R"({"execute":"qmp_capabilities"})") ||
        !ReadUntil("\"return\""))
      Close();
  }
  ~MonitorConnection() { Close(); }
  bool ok() const { return fd_ >= 0; }
  bool Send(const std::string& command) {
    std::string line = command + "\n";
    // A partial write counts as a failure; the rest is not sent again.
    return write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  // Reads replies and events until one holds the text; false at the deadline or an error reply.
  bool ReadUntil(const std::string& text, std::chrono::seconds deadline = std::chrono::seconds(30)) {
    auto end = SteadyClock::now() + deadline;
    for (;;) {
      // The buffer is searched before the socket is read, since one read can bring several
      // messages. What follows the match stays for the next call.
      size_t at = buffer_.find(text);
      if (at != std::string::npos) {
        buffer_.erase(0, at + text.size());
        return true;
      }
      // Checked after the wanted text, so a match wins when both are in the buffer.
      if (buffer_.find("\"error\"") != std::string::npos) {
        error_ = buffer_;
        return false;
      }
      // The time left is worked out anew each round, so a stream of unrelated events can't stretch
      // the deadline.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
      if (left.count() <= 0) return false;
      pollfd waiting{fd_, POLLIN, 0};
      if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[4096];
      ssize_t got = read(fd_, chunk, sizeof chunk);
      // Zero means that QEMU closed the connection, a negative count a read error.
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }
  const std::string& error() const { return error_; }

 private:
  void Close() {
    if (fd_ >= 0) close(fd_);
    // Marks the socket as closed, so the destructor after a failed constructor doesn't close it
    // twice.
    fd_ = -1;
  }
  int fd_ = -1;
  std::string buffer_;
  std::string error_;
};

}  // namespace

GuestMachine::GuestMachine(std::string scenario, GuestOptions options)
    : scenario_(std::move(scenario)), options_(std::move(options)) {}

// PYX_GUEST_LOGS=FOLDER keeps each run's console log and QEMU trace there, for a closer look.
GuestMachine::~GuestMachine() {
  const char* keep = getenv("PYX_GUEST_LOGS");
  if (!keep || !*keep) return;
  namespace fs = std::filesystem;
  static int runs = 0;  // two tests of one process may boot the same scenario
  // The process id keeps parallel test processes apart: scenario acm in process 4242 goes to
  // acm-4242-1, then acm-4242-2.
  const fs::path target = fs::path(keep) / (scenario_ + "-" + std::to_string(getpid()) + "-" +
                                            std::to_string(++runs));
  // With an error code the filesystem calls report failure instead of throwing, which a destructor
  // must not do. The first failure skips the remaining copies and is only printed.
  std::error_code failed;
  fs::create_directories(target, failed);
  for (const char* name : {"console.log", "trace.log"})
    if (!failed) fs::copy_file(folder_ / name, target / name, failed);
  if (failed) std::fprintf(stderr, "could not keep the guest's logs in %s: %s\n", keep,
                           failed.message().c_str());
}

// Returns an empty string when a guest can be booted, otherwise what to build or install. Tests
// ask before Boot, which doesn't check for itself.
std::string GuestMachine::ImageProblem() {
  for (const char* name : {"vmlinuz", "initramfs.cpio.gz"})
    if (!Exists(ImageFile(name)))
      return ImageFile(name) + " is missing: build the guest_image target (make test-guest)";
  if (FindOnPath("qemu-system-x86_64").empty())
    return "qemu-system-x86_64 is not installed: install the Debian package qemu-system-x86";
  return {};
}

PtySession& GuestMachine::Boot() {
  {
    // The inner scope closes the stream, which flushes the event list to disk before QEMU starts
    // and reads it.
    std::ofstream events(folder_ / "events");
    events << "memory_region_ops_write\nusb_serial_handle_control\n";
  }
  std::string kernelLine = "console=ttyS0 quiet loglevel=3 clocksource=tsc tsc=reliable "
                           "pyx.scenario=" + scenario_;
  // The caller's arguments follow the scenario's name, each after a space.
  for (const std::string& argument : options_.kernelArguments) kernelLine += " " + argument;
  // With -nodefaults the guest has no devices but the machine's own and those named here. With
  // -no-reboot a guest that restarts ends QEMU instead, so PoweredOff need only wait for the
  // process. The QMP socket has wait=off, or QEMU would hold the boot until a client connected.
  std::vector<std::string> args = {
      "-accel", "tcg,thread=multi", "-cpu", "max", "-smp", std::to_string(kGuestCpus),
      "-m", "512", "-machine", "hpet=off", "-nodefaults", "-display", "none", "-no-reboot",
      // The console: this session's terminal, logged as well. No signals from its keys.
      "-chardev", "stdio,id=console,signal=off,logfile=" + (folder_ / "console.log"),
      "-serial", "chardev:console",
      // The guest's ttyS1 at 0x2F8, writing into a plain file.
      "-chardev", "file,id=uart,path=" + (folder_ / "ttyS1.out"),
      "-device", "isa-serial,chardev=uart,index=1",
      "-qmp", "unix:" + (folder_ / "qmp") + ",server=on,wait=off",
      "-msg", "timestamp=on", "-trace", "events=" + (folder_ / "events"),
      "-D", folder_ / "trace.log",
      "-kernel", ImageFile("vmlinuz"), "-initrd", ImageFile("initramfs.cpio.gz"),
      "-append", kernelLine};
  // The USB adapter: ftdi_sio's usb-serial behind an xHCI controller, writing into a file.
  for (const char* arg : {"-device", "qemu-xhci,id=xhci", "-chardev"}) args.emplace_back(arg);
  // The output file is a chardev of its own, apart from the USB device, so it outlives an unplug
  // and PlugAdapter can name it again.
  args.push_back("file,id=adapter-line,path=" + (folder_ / "ttyUSB0.out"));
  for (const char* arg : {"-device", "usb-serial,id=adapter,bus=xhci.0,chardev=adapter-line"})
    args.emplace_back(arg);
  console_ = std::make_unique<PtySession>(FindOnPath("qemu-system-x86_64"), args);
  return *console_;
}

::testing::AssertionResult GuestMachine::PoweredOff(std::chrono::milliseconds deadline) {
  auto status = console_->WaitForExit(deadline);
  if (!status) {
    // The guest is stuck, so QEMU is killed and waited for once more; the log is read after that,
    // for the failure message.
    console_->SendSignal(SIGKILL);
    console_->WaitForExit(std::chrono::seconds(10));
    return ::testing::AssertionFailure()
           << "the guest did not power off in " << deadline.count() << " ms; console log:\n"
           << Tail(ConsoleLog(), 4000);
  }
  // Only exit status 0 passes; a signal or another status fails with the end of the log.
  if (!status->Exited(0))
    return ::testing::AssertionFailure() << "QEMU ended with " << status->Describe()
                                         << "; console log:\n" << Tail(ConsoleLog(), 4000);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult GuestMachine::LogShows(const std::string& text,
                                                  std::chrono::milliseconds deadline) {
  // Searches the whole log each round, so text printed before the call matches at once. The wait
  // ends early when QEMU has stopped, and a deadline of zero fails without a look.
  auto end = SteadyClock::now() + deadline;
  while (SteadyClock::now() < end) {
    console_->Pump();
    if (ConsoleLog().find(text) != std::string::npos) return ::testing::AssertionSuccess();
    if (!console_->Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ::testing::AssertionFailure() << "the console never showed \"" << text
                                       << "\"; console log:\n" << Tail(ConsoleLog(), 4000);
}

std::string GuestMachine::ConsoleLog() const { return ReadWhole(folder_ / "console.log"); }

std::vector<std::string> GuestMachine::ScenarioLines() const {
  std::vector<std::string> lines;
  std::stringstream log(ConsoleLog());
  std::string line;
  while (std::getline(log, line)) {
    // The serial console ends its lines with a carriage return and a newline; getline takes off
    // only the newline.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const char* mark : {"probe: ", "guest: ", "device: "}) {
      // Whatever stands before the mark is cut off, so "[1.2] guest: ready" becomes "guest:
      // ready". The marks are tried in the order listed, and the break keeps a line from being
      // added twice.
      size_t at = line.find(mark);
      if (at != std::string::npos) {
        lines.push_back(line.substr(at));
        break;
      }
    }
  }
  return lines;
}

std::vector<RegisterWrite> GuestMachine::RegisterWrites() const {
  // 0x2FC is the modem control register of ttyS1, four above its base 0x2F8; 0x3F8 is the base of
  // the console's ttyS0.
  return ReadRegisterWrites(folder_ / "trace.log", {0x2FC, 0x3F8});
}

std::string GuestMachine::TraceProblem() const {
  // Asked first because a missing trace and a trace without writes have different causes, and each
  // gets its own message.
  if (!Exists(folder_ / "trace.log"))
    return "QEMU wrote no trace log (" + (folder_ / "trace.log") + "): is its log trace backend there?";
  if (RegisterWrites().empty())
    return "QEMU's trace log holds no register write at all: were the trace events enabled?";
  return {};
}

// Times in microseconds of the writes to the console's base register; ttyS1's modem control and
// the USB adapter's entries are left out.
std::vector<double> GuestMachine::ConsoleOutputTimes() const {
  std::vector<double> times;
  for (const RegisterWrite& write : RegisterWrites())
    if (write.device == RegisterWrite::Device::Uart && write.address == 0x3F8)
      times.push_back(write.micros);
  return times;
}

::testing::AssertionResult GuestMachine::Monitor(const std::string& command) {
  // The connection lasts for this one command, so replies or events left in its buffer can't be
  // taken for the answer to a later one.
  MonitorConnection monitor(folder_ / "qmp");
  if (!monitor.ok()) return ::testing::AssertionFailure() << "no QMP connection to QEMU";
  // An unplug is done when QEMU says the device is gone, which may come before or after the
  // command's own reply.
  const bool unplug = command.find("device_del") != std::string::npos;
  // An error reply ends the wait early and its text goes into the message; after a timeout that
  // text is empty.
  if (!monitor.Send(command) || !monitor.ReadUntil(unplug ? "\"DEVICE_DELETED\"" : "\"return\""))
    return ::testing::AssertionFailure() << "QMP refused " << command << ": " << monitor.error();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult GuestMachine::UnplugAdapter() {
  // The id is the one Boot gave the adapter. Monitor returns success only once the device is gone,
  // which frees the id for PlugAdapter.
  return Monitor(R"({"execute":"device_del","arguments":{"id":"adapter"}})");
}

::testing::AssertionResult GuestMachine::PlugAdapter() {
  // Uses the same id, bus and chardev as Boot, so UnplugAdapter works again afterwards.
  return Monitor(R"({"execute":"device_add","arguments":{"driver":"usb-serial","id":"adapter",)"
                 R"("bus":"xhci.0","chardev":"adapter-line"}})");
}

}  // namespace pyx::test
