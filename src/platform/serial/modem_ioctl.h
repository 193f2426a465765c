#pragma once
// The one module that knows termios, ioctl and the kernel's modem bits; the rest of the program
// speaks of DTR and RTS only. The system calls sit behind TtyCalls so that tests can fake them.

#include <termios.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/access_hint.h"

namespace pyx {

// The driver's counts of the changes of each input since the device appeared (TIOCGICOUNT),
// indexed as ModemInput: CTS, DSR, DCD, RI. RI counts its trailing edges only, as 8250 UARTs
// report them.
using InputCounts = std::array<uint32_t, 4>;

// The system calls a device line makes. Each returns 0 or the errno it failed with; EINTR is
// retried inside.
class TtyCalls {
 public:
  virtual ~TtyCalls() = default;
  // open(path, O_RDWR | O_NOCTTY | O_NONBLOCK): no close-on-exec, so the line can be handed on.
  virtual int Open(const std::string& path, int& fd) = 0;
  virtual int Lock(int fd) = 0;                                      // flock(LOCK_EX | LOCK_NB)
  virtual int GetAttributes(int fd, termios& attributes) = 0;        // TCGETS
  virtual int SetAttributes(int fd, const termios& attributes) = 0;  // TCSETS
  virtual int MakeExclusive(int fd) = 0;                             // TIOCEXCL
  virtual int ClearExclusive(int fd) = 0;                            // TIOCNXCL
  virtual int GetModemWord(int fd, int& word) = 0;                   // TIOCMGET
  virtual int SetModemWord(int fd, int word) = 0;                    // TIOCMSET
  // TIOCMIWAIT on the four inputs: blocks until one of them changes. Not retried on EINTR,
  // which is how a signal cuts the wait short. A device that cannot wait answers ENOTTY (as
  // does a call that no device overrides here).
  virtual int WaitForInputChange(int /*fd*/) { return ENOTTY; }
  virtual int GetInputCounts(int /*fd*/, InputCounts& /*counts*/) { return ENOTTY; }  // TIOCGICOUNT
  // A file in the device's own folder of sysfs (/sys/dev/char/MAJOR:MINOR/device/name), where
  // its driver says how often it reports the inputs, and the entries of a folder there.
  virtual int ReadDeviceFile(int /*fd*/, const std::string& /*name*/, std::string& /*text*/) {
    return ENOENT;
  }
  virtual int ListDeviceFolder(int /*fd*/, const std::string& /*folder*/,
                               std::vector<std::string>& /*names*/) {
    return ENOENT;
  }
  // Whether fd is open on the character device that path names.
  virtual bool RefersTo(int fd, const std::string& path) = 0;
  // stat(path) and getgrgid_r: the node's group, for the hint behind a refused open.
  virtual int GroupOf(const std::string& path, NodeGroup& group) = 0;
  virtual void Close(int fd) = 0;
};

// The real system calls.
TtyCalls& SystemTtyCalls();

// An open device, the modem word read at its open, the settings it had before this program
// changed them and whether it made the device exclusive (neither for a descriptor taken up
// from an earlier program).
struct ModemDevice {
  int fd = -1;
  int modemWord = 0;
  std::optional<termios> settingsFound;
  bool madeExclusive = false;
};

// Opens the device so that its levels stay as they are set: locked against other programs
// first (a program that loses the lock must not change the settings of the one that has it),
// then asked for its modem word and its settings before anything is changed (a device without
// modem lines, a pseudo-terminal say, is refused as it was found), then made exclusive, and
// CLOCAL and CREAD set and HUPCL and CRTSCTS cleared at once (closing it then changes no level
// and a carrier drop cannot hang it up). On a failure the device is given back as it was
// found (GiveBackModemDevice), the descriptor closed and the line's ErrorCode raised. An open
// the system refuses (EACCES, EPERM) says in its detail which group may open the device.
ModemDevice OpenModemDevice(TtyCalls& calls, const std::string& path);

// Puts back the settings the device had when it was opened and clears its exclusive mode, for
// a device given up before it was used; failures are ignored, since the device is being
// given up for a failure already raised. Does nothing for a device taken up by
// AdoptModemDevice. The caller closes the descriptor.
void GiveBackModemDevice(TtyCalls& calls, const ModemDevice& device);

// Takes up a descriptor that an earlier program of this process opened as above and left
// open across execv; opening the device again would raise DTR and RTS. nullopt when fd is not
// open on that device (then the caller opens it); raises the line's ErrorCode when it is but
// its modem word cannot be read.
std::optional<ModemDevice> AdoptModemDevice(TtyCalls& calls, int fd, const std::string& path);

// The modem word with DTR and RTS replaced and every other bit (OUT2 above all, which 8250
// UARTs need for their interrupts) kept.
int ModemWordWith(int modemWord, bool dtr, bool rts);

// Whether the word has DTR and RTS set, for tests and the trace.
bool ModemWordDtr(int modemWord);
bool ModemWordRts(int modemWord);

// The word with a UART's internal loop (TIOCM_LOOP) on or off, every other bit kept; whether a
// word has it.
int ModemWordWithLoop(int modemWord, bool loop);
bool ModemWordLoop(int modemWord);
// The four inputs' levels in a word from TIOCMGET, indexed as ModemInput.
std::array<bool, 4> ModemWordInputs(int modemWord);

// Whether a refusal says that the driver has no such call at all (rather than a device that
// failed): ENOTTY and EINVAL as the tty layer answers, and the kernel's own ENOIOCTLCMD should
// it ever leak out.
bool MeansNoSuchCall(int errnoValue);

}  // namespace pyx
