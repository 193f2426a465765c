#pragma once
// An emulated PC that boots the guest image made by make-initramfs.sh, runs one scenario and
// powers off. Its console (the guest's ttyS0) is a pseudo-terminal on the host, read back
// through libvterm like any end-to-end test's screen, so keys reach the guest as a terminal
// sends them. The guest's ttyS1 (0x2F8, the kernel's own 8250 driver) and its USB adapter
// (ftdi_sio behind an xHCI controller) write to plain files: QEMU gets no host tty device.
// Every modem control write is logged by QEMU with its host time (see register_trace.h).
//
//   GuestMachine guest("pyx");
//   PtySession& console = guest.Boot();
//   ASSERT_TRUE(console.WaitForText(1, 73, "menu", kGuestDeadline));
//   ...
//   ASSERT_TRUE(guest.PoweredOff());
//   auto writes = guest.RegisterWrites();

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "guest/register_trace.h"
#include "support/pty_session.h"
#include "support/temp_folder.h"

namespace pyx::test {

// Boots under software emulation take a few seconds; on two loaded cores several times that.
inline constexpr std::chrono::milliseconds kGuestDeadline{90000};

// Three virtual CPUs: two for the programs, one for the console's interrupts.
inline constexpr int kGuestCpus = 3;

struct GuestOptions {
  std::vector<std::string> kernelArguments;  // besides the console, the clock and the scenario

  GuestOptions& Argument(std::string argument) {
    kernelArguments.push_back(std::move(argument));
    return *this;
  }
};

class GuestMachine {
 public:
  GuestMachine(std::string scenario, GuestOptions options = GuestOptions());
  ~GuestMachine();
  GuestMachine(const GuestMachine&) = delete;
  GuestMachine& operator=(const GuestMachine&) = delete;

  // Starts QEMU on the guest image; the console is the session's screen.
  PtySession& Boot();
  PtySession& console() { return *console_; }

  // Waits until the scenario has ended and QEMU has powered the guest off; on a timeout QEMU
  // is killed and the result carries the console log.
  ::testing::AssertionResult PoweredOff(std::chrono::milliseconds deadline = kGuestDeadline);
  // Waits until the console log holds the text (init's and the scenario's own lines).
  ::testing::AssertionResult LogShows(const std::string& text,
                                      std::chrono::milliseconds deadline = kGuestDeadline);

  // Everything the guest wrote to its console, escape sequences and all.
  std::string ConsoleLog() const;
  // The "probe:", "guest:" and "device:" (acm_device's) lines of the console log, in order.
  std::vector<std::string> ScenarioLines() const;

  // The modem control writes of the run so far, from QEMU's trace log.
  std::vector<RegisterWrite> RegisterWrites() const;
  // Empty, or what is wrong with QEMU's trace log (missing, or without one event we log).
  std::string TraceProblem() const;
  // Console output (ttyS0 transmit) times, to leave out half periods it may have stalled.
  std::vector<double> ConsoleOutputTimes() const;

  // QEMU's monitor protocol: unplugs the USB adapter, or plugs it back in.
  ::testing::AssertionResult UnplugAdapter();
  ::testing::AssertionResult PlugAdapter();

  // The image's files, made by the guest_image build target; empty when they are missing.
  static std::string ImageProblem();

 private:
  ::testing::AssertionResult Monitor(const std::string& command);

  std::string scenario_;
  GuestOptions options_;
  TempFolder folder_;
  std::unique_ptr<PtySession> console_;
};

}  // namespace pyx::test
