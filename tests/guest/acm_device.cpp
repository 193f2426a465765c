// Runs inside the emulated PC, as root: a USB CDC-ACM device of the guest's own, on gadgetfs
// over dummy_hcd's emulated controller, so that the kernel's own cdc-acm driver binds to it and
// gives /dev/ttyACM0. It answers the class requests (SET_LINE_CODING, GET_LINE_CODING,
// SET_CONTROL_LINE_STATE, SEND_BREAK) and, a programmed delay after each change of RTS, sends a
// SERIAL_STATE notification with the chosen inputs following RTS (see acm_answers.h). Each
// request and each notification is a "device:" line on standard output with its time on the
// guest's CLOCK_MONOTONIC in nanoseconds, the clock the programs under test stamp with:
//
//   device: request line-state dtr 1 rts 1 at T
//   device: notify change 1 rts 1 dsr 1 dcd 0 ri 0 seen T due T sent T taken T
//   device: lost change 5 rts 1 at T
//
//   acm_device [--follow dsr[,dcd][,ri]] [--inverted] [--after-rise US] [--after-fall US]
//              [--lose-every N]
//
// It runs until SIGTERM or SIGINT; closing its files unplugs the device from the host.

#include <fcntl.h>
#include <linux/usb/cdc.h>
#include <linux/usb/ch9.h>
#include <linux/usb/gadgetfs.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "guest/acm_answers.h"
#include "guest/acm_descriptors.h"

namespace pyx::test {
namespace {

// dummy_hcd's device controller, as gadgetfs names its file.
constexpr const char* kControllerFile = "/dev/gadget/dummy_udc";

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SleepUntil(int64_t timeNs) {
  const timespec until{static_cast<time_t>(timeNs / 1000000000), static_cast<long>(timeNs % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

std::mutex logLock;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  std::lock_guard<std::mutex> hold(logLock);
  va_list args;
  va_start(args, format);
  std::fputs("device: ", stdout);
  std::vprintf(format, args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  va_end(args);
}

[[noreturn]] void Fail(const std::string& what) {
  Log("failed: %s: %s", what.c_str(), std::strerror(errno));
  std::_Exit(1);
}

// The notifications, in the order of the changes that made them, each sent at its due time
// or, when the one before is late, right after it: the inputs end as RTS left them.
class Notifier {
 public:
  void Start(int endpointFd) {
    fd_ = endpointFd;
    // SIGTERM and SIGINT go to the main thread, whose event read they interrupt; never to
    // this one, whose write would lose its notification. It starts with them blocked.
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    std::thread([this] { Run(); }).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  void Queue(const Answer& answer) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      queue_.push_back(answer);
    }
    ready_.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      Answer answer;
      {
        std::unique_lock<std::mutex> hold(lock_);
        ready_.wait(hold, [this] { return !queue_.empty(); });
        answer = queue_.front();
        queue_.pop_front();
      }
      SleepUntil(answer.dueNs);
      uint8_t message[sizeof(usb_cdc_notification) + 2] = {};
      usb_cdc_notification header{};
      header.bmRequestType = USB_DIR_IN | USB_TYPE_CLASS | USB_RECIP_INTERFACE;
      header.bNotificationType = USB_CDC_NOTIFY_SERIAL_STATE;
      header.wIndex = 0;  // the communication interface
      header.wLength = 2;
      std::memcpy(message, &header, sizeof header);
      std::memcpy(message + sizeof header, &answer.serialState, 2);
      const int64_t sentNs = NowNs();
      // Returns once the host has taken it: cdc-acm keeps a transfer on this endpoint while
      // the port is open, and dummy_hcd serves it at its next microframe.
      if (write(fd_, message, sizeof message) != static_cast<ssize_t>(sizeof message))
        Fail("the notification endpoint");
      const int64_t takenNs = NowNs();
      Log("notify change %u rts %d dsr %d dcd %d ri %d seen %lld due %lld sent %lld taken %lld",
          answer.change, answer.rts, (answer.serialState & USB_CDC_SERIAL_STATE_DSR) != 0,
          (answer.serialState & USB_CDC_SERIAL_STATE_DCD) != 0,
          (answer.serialState & USB_CDC_SERIAL_STATE_RING_SIGNAL) != 0,
          static_cast<long long>(answer.seenNs), static_cast<long long>(answer.dueNs), static_cast<long long>(sentNs),
          static_cast<long long>(takenNs));
    }
  }

  int fd_ = -1;
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Answer> queue_;
};

class AcmDevice {
 public:
  explicit AcmDevice(AnswerSettings settings) : answers_(settings) {}

  void Run() {
    control_ = open(kControllerFile, O_RDWR);
    if (control_ < 0) Fail(kControllerFile);
    const std::vector<uint8_t> configuration = DeviceConfiguration();
    if (write(control_, configuration.data(), configuration.size()) !=
        static_cast<ssize_t>(configuration.size()))
      Fail("the device's descriptors");
    Log("waiting for the host");
    while (!stopping) {
      usb_gadgetfs_event events[5];
      const ssize_t got = read(control_, events, sizeof events);
      if (got < 0) {
        if (errno == EINTR || errno == EIDRM) continue;  // a stop, or a request the host gave up
        Fail("the device's events");
      }
      for (size_t i = 0; i < static_cast<size_t>(got) / sizeof events[0]; ++i)
        Handle(events[i], NowNs());
    }
  }

  static volatile sig_atomic_t stopping;

 private:
  void Handle(const usb_gadgetfs_event& event, int64_t timeNs) {
    switch (event.type) {
      case GADGETFS_CONNECT:
        Log("connected at %s speed", event.u.speed == USB_SPEED_HIGH ? "high" : "full");
        break;
      case GADGETFS_DISCONNECT: Log("disconnected"); break;
      case GADGETFS_SETUP: Setup(event.u.setup, timeNs); break;
      default: break;
    }
  }

  void Setup(const usb_ctrlrequest& setup, int64_t timeNs) {
    const int type = setup.bRequestType & USB_TYPE_MASK;
    if (type == USB_TYPE_STANDARD && setup.bRequest == USB_REQ_SET_CONFIGURATION) {
      if (setup.wValue == kConfigurationValue && !configured_) ConfigureEndpoints();
      Acknowledge();
      Log("configuration %u at %lld", setup.wValue, static_cast<long long>(timeNs));
      return;
    }
    if (type == USB_TYPE_STANDARD && setup.bRequest == USB_REQ_SET_INTERFACE) {
      Acknowledge();
      return;
    }
    if (type != USB_TYPE_CLASS) {
      Refuse(setup);
      return;
    }
    switch (setup.bRequest) {
      case USB_CDC_REQ_SET_LINE_CODING: {
        usb_cdc_line_coding coding{};
        if (read(control_, &coding, sizeof coding) == static_cast<ssize_t>(sizeof coding))
          coding_ = coding;
        Log("request set-line-coding %u %u %u %u at %lld", coding_.dwDTERate, coding_.bDataBits,
            coding_.bParityType, coding_.bCharFormat, static_cast<long long>(timeNs));
        break;
      }
      case USB_CDC_REQ_GET_LINE_CODING:
        (void)!write(control_, &coding_, sizeof coding_);
        Log("request get-line-coding at %lld", static_cast<long long>(timeNs));
        break;
      case USB_CDC_REQ_SET_CONTROL_LINE_STATE: {
        Acknowledge();
        const bool dtr = (setup.wValue & 1) != 0, rts = (setup.wValue & 2) != 0;
        Log("request line-state dtr %d rts %d at %lld", dtr, rts, static_cast<long long>(timeNs));
        if (std::optional<Answer> answer = answers_.OnControlLineState(rts, timeNs)) {
          if (answer->lost) Log("lost change %u rts %d at %lld", answer->change, answer->rts,
                                static_cast<long long>(timeNs));
          else notifier_.Queue(*answer);
        }
        break;
      }
      case USB_CDC_REQ_SEND_BREAK:
        Acknowledge();
        Log("request send-break %u at %lld", setup.wValue, static_cast<long long>(timeNs));
        break;
      default: Refuse(setup);
    }
  }

  // The status stage of a request without data.
  void Acknowledge() { (void)!read(control_, nullptr, 0); }

  // A stall, for a request this device does not have (string descriptors among them: it
  // names none). An OUT request's data gadgetfs has already taken cannot be stalled.
  void Refuse(const usb_ctrlrequest& setup) {
    char data[256];
    if (setup.bRequestType & USB_DIR_IN) (void)!read(control_, data, 0);
    else if (setup.wLength) (void)!read(control_, data, sizeof data);
    else (void)!write(control_, data, 0);
  }

  void ConfigureEndpoints() {
    const struct {
      const char* file;
      uint8_t address;
      int* fd;
    } endpoints[] = {{"/dev/gadget/ep5in-int", kNotifyEndpoint, &notifyFd_},
                     {"/dev/gadget/ep1in-bulk", kBulkInEndpoint, &bulkInFd_},
                     {"/dev/gadget/ep2out-bulk", kBulkOutEndpoint, &bulkOutFd_}};
    for (const auto& endpoint : endpoints) {
      *endpoint.fd = open(endpoint.file, O_RDWR);
      if (*endpoint.fd < 0) Fail(endpoint.file);
      const std::vector<uint8_t> descriptors = EndpointConfiguration(endpoint.address);
      if (write(*endpoint.fd, descriptors.data(), descriptors.size()) !=
          static_cast<ssize_t>(descriptors.size()))
        Fail(std::string("the descriptors of ") + endpoint.file);
    }
    // Nothing is ever sent on the data endpoints: the host's reads wait there, and its writes
    // (none from the programs under test) would.
    notifier_.Start(notifyFd_);
    configured_ = true;
  }

  InputAnswers answers_;
  Notifier notifier_;
  usb_cdc_line_coding coding_{9600, 0, 0, 8};
  int control_ = -1, notifyFd_ = -1, bulkInFd_ = -1, bulkOutFd_ = -1;
  bool configured_ = false;
};

volatile sig_atomic_t AcmDevice::stopping = 0;

void OnStop(int) { AcmDevice::stopping = 1; }

}  // namespace
}  // namespace pyx::test

int main(int argc, char** argv) {
  using namespace pyx::test;
  // It makes a USB device the guest's kernel binds a driver to: inside the emulated PC only,
  // whose image carries this mark.
  if (access("/etc/pyx-guest", F_OK) != 0) {
    std::fprintf(stderr, "acm_device runs inside the emulated PC of the guest tests only\n");
    return 2;
  }
  std::string error;
  const std::optional<AnswerSettings> settings = ParseAnswerSettings(argc, argv, error);
  if (!settings) {
    std::fprintf(stderr, "acm_device: %s\nusage: acm_device [--follow dsr[,dcd][,ri]] "
                 "[--inverted] [--after-rise US] [--after-fall US] [--lose-every N]\n",
                 error.c_str());
    return 2;
  }
  // A device's timing is its own: real-time, so that the guest's programs under test do not
  // hold its answers back (refused quietly for a user, who cannot use gadgetfs anyway).
  sched_param priority{};
  priority.sched_priority = 50;
  sched_setscheduler(0, SCHED_FIFO, &priority);
  struct sigaction stop {};
  stop.sa_handler = OnStop;  // no SA_RESTART: the event read returns
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  AcmDevice device(*settings);
  device.Run();
  Log("stopped");
  std::_Exit(0);  // the notifier may be waiting for a host that is gone
}
