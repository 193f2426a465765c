#pragma once
// Serial devices in memory behind the system calls of a device line: every call is recorded,
// and any kind of call can be told to fail with an errno. A wait for the inputs blocks in a
// real read of a pipe, so that a signal cuts it short (EINTR) as it does a real TIOCMIWAIT,
// until the test makes the inputs change.

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/serial/modem_ioctl.h"

namespace pyx {

class FakeTtyCalls : public TtyCalls {
 public:
  enum class Kind { Open, Lock, GetAttributes, SetAttributes, MakeExclusive, ClearExclusive,
                    GetModemWord, SetModemWord, GroupOf, Close, WaitForInputChange,
                    GetInputCounts };
  struct Call {
    Kind kind;
    int fd = -1;
    int word = 0;  // what SetModemWord wrote
  };
  struct Device {
    termios attributes{};
    int modemWord = 0;
    bool locked = false;
    bool exclusive = false;
    // As devtmpfs makes a node until udev gives it its group.
    NodeGroup group{0, "root", false};
    InputCounts counts{};
    // What the driver answers to TIOCGICOUNT and TIOCMIWAIT when it has no such call (a
    // pseudo-terminal's EINVAL); 0: it has them.
    int noWatch = 0;
    // The driver keeps TIOCM_LOOP in the word (a UART); a USB adapter's drops it.
    bool hasLoop = true;
    // Its sysfs folder: "latency_timer", "ep_81/interval", ... and their text.
    std::map<std::string, std::string> files;
  };
  // An input change the device will report: the modem word's input bits after it and the
  // changes to add to each input's count.
  struct InputStep {
    int inputBits = 0;
    InputCounts added{};
  };

  // A device node at path, with the settings and modem word the driver starts with.
  Device& AddDevice(const std::string& path, tcflag_t cflag = 0, int modemWord = 0) {
    Device& device = devices_[path];
    device.attributes.c_cflag = cflag;
    device.modemWord = modemWord;
    return device;
  }
  Device& device(const std::string& path) { return devices_.at(path); }
  // Every later call of that kind fails with errnoValue; 0 lets them succeed again.
  void FailWith(Kind kind, int errnoValue) { failures_[kind] = errnoValue; }

  const std::vector<Call>& calls() const { return calls_; }
  size_t CountOf(Kind kind) const {
    size_t count = 0;
    for (const Call& call : calls_) count += call.kind == kind;
    return count;
  }
  std::vector<int> wordsSet() const {
    std::vector<int> words;
    for (const Call& call : calls_)
      if (call.kind == Kind::SetModemWord) words.push_back(call.word);
    return words;
  }
  bool IsOpen(int fd) const { return open_.count(fd) != 0; }

  // The next wait on the device at path (the one being waited on, if any) returns with this
  // step applied. From any thread.
  void ChangeInputs(const std::string& path, InputStep step) {
    {
      std::lock_guard lock(stepsMutex_);
      steps_.push_back({path, step});
    }
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(wake_[1], &byte, 1);
  }
  // Runs on the waiting thread just before a wait blocks, for a test of what comes then.
  std::function<void()> beforeWaitBlocks;
  // Waits that a signal cut short.
  size_t interruptedWaits() const { return interruptedWaits_; }

  FakeTtyCalls() { [[maybe_unused]] int made = pipe(wake_); }
  ~FakeTtyCalls() override {
    close(wake_[0]);
    close(wake_[1]);
  }
  FakeTtyCalls(const FakeTtyCalls&) = delete;
  FakeTtyCalls& operator=(const FakeTtyCalls&) = delete;
  // A descriptor that some earlier program opened on the device, as a hand-over leaves it.
  int OpenedBefore(const std::string& path) {
    const int fd = nextFd_++;
    open_[fd] = path;
    return fd;
  }

  int Open(const std::string& path, int& fd) override {
    Record(Kind::Open);
    if (int failure = Failure(Kind::Open)) return failure;
    if (!devices_.count(path)) return ENOENT;
    fd = nextFd_++;
    open_[fd] = path;
    calls_.back().fd = fd;
    return 0;
  }
  int Lock(int fd) override {
    Record(Kind::Lock, fd);
    if (int failure = Failure(Kind::Lock)) return failure;
    DeviceOf(fd).locked = true;
    return 0;
  }
  int GetAttributes(int fd, termios& attributes) override {
    Record(Kind::GetAttributes, fd);
    if (int failure = Failure(Kind::GetAttributes)) return failure;
    attributes = DeviceOf(fd).attributes;
    return 0;
  }
  int SetAttributes(int fd, const termios& attributes) override {
    Record(Kind::SetAttributes, fd);
    if (int failure = Failure(Kind::SetAttributes)) return failure;
    DeviceOf(fd).attributes = attributes;
    return 0;
  }
  int MakeExclusive(int fd) override {
    Record(Kind::MakeExclusive, fd);
    if (int failure = Failure(Kind::MakeExclusive)) return failure;
    DeviceOf(fd).exclusive = true;
    return 0;
  }
  int ClearExclusive(int fd) override {
    Record(Kind::ClearExclusive, fd);
    if (int failure = Failure(Kind::ClearExclusive)) return failure;
    DeviceOf(fd).exclusive = false;
    return 0;
  }
  int GetModemWord(int fd, int& word) override {
    Record(Kind::GetModemWord, fd);
    if (int failure = Failure(Kind::GetModemWord)) return failure;
    word = DeviceOf(fd).modemWord;
    return 0;
  }
  int SetModemWord(int fd, int word) override {
    Record(Kind::SetModemWord, fd, word);
    if (int failure = Failure(Kind::SetModemWord)) return failure;
    constexpr int kLoop = 0x8000;  // TIOCM_LOOP
    Device& device = DeviceOf(fd);
    device.modemWord = device.hasLoop ? word : word & ~kLoop;
    return 0;
  }
  int WaitForInputChange(int fd) override {
    const std::string path = PathOf(fd);
    Record(Kind::WaitForInputChange, fd);
    if (int failure = Failure(Kind::WaitForInputChange)) return failure;
    if (int refusal = devices_.at(path).noWatch) return refusal;
    if (beforeWaitBlocks) beforeWaitBlocks();
    for (;;) {
      char byte = 0;
      if (read(wake_[0], &byte, 1) < 0) {
        if (errno != EINTR) return errno;
        ++interruptedWaits_;
        return EINTR;
      }
      std::lock_guard lock(stepsMutex_);
      if (steps_.empty()) continue;
      const auto [stepPath, step] = steps_.front();
      steps_.pop_front();
      Device& device = devices_.at(stepPath);
      constexpr int kInputBits = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG;
      device.modemWord = (device.modemWord & ~kInputBits) | (step.inputBits & kInputBits);
      for (size_t input = 0; input < device.counts.size(); ++input)
        device.counts[input] += step.added[input];
      return 0;
    }
  }
  int GetInputCounts(int fd, InputCounts& counts) override {
    Record(Kind::GetInputCounts, fd);
    if (int failure = Failure(Kind::GetInputCounts)) return failure;
    std::lock_guard lock(stepsMutex_);
    const Device& device = DeviceOf(fd);
    if (device.noWatch) return device.noWatch;
    counts = device.counts;
    return 0;
  }
  int ReadDeviceFile(int fd, const std::string& name, std::string& text) override {
    const Device& device = DeviceOf(fd);
    auto found = device.files.find(name);
    if (found == device.files.end()) return ENOENT;
    text = found->second;
    return 0;
  }
  int ListDeviceFolder(int fd, const std::string& folder, std::vector<std::string>& names) override {
    const Device& device = DeviceOf(fd);
    bool any = false;
    for (const auto& [name, text] : device.files) {
      if (name.rfind(folder, 0) != 0) continue;
      const std::string rest = name.substr(folder.size());
      const size_t slash = rest.find('/');
      if (slash == std::string::npos) continue;
      const std::string entry = rest.substr(0, slash);
      if (names.empty() || names.back() != entry) names.push_back(entry);
      any = true;
    }
    return any ? 0 : ENOENT;
  }
  bool RefersTo(int fd, const std::string& path) override {
    auto found = open_.find(fd);
    return found != open_.end() && found->second == path;
  }
  int GroupOf(const std::string& path, NodeGroup& group) override {
    Record(Kind::GroupOf);
    if (int failure = Failure(Kind::GroupOf)) return failure;
    auto found = devices_.find(path);
    if (found == devices_.end()) return ENOENT;
    group = found->second.group;
    return 0;
  }
  void Close(int fd) override {
    Record(Kind::Close, fd);
    open_.erase(fd);
  }

 private:
  // The waiting thread records its calls too; the test reads the record once it has joined.
  void Record(Kind kind, int fd = -1, int word = 0) {
    std::lock_guard lock(recordMutex_);
    calls_.push_back({kind, fd, word});
  }
  int Failure(Kind kind) const {
    auto found = failures_.find(kind);
    return found == failures_.end() ? 0 : found->second;
  }
  Device& DeviceOf(int fd) { return devices_.at(open_.at(fd)); }
  std::string PathOf(int fd) { return open_.at(fd); }

  std::map<std::string, Device> devices_;
  std::map<int, std::string> open_;
  std::map<Kind, int> failures_;
  std::vector<Call> calls_;
  int nextFd_ = 100;
  int wake_[2] = {-1, -1};
  std::mutex stepsMutex_;
  std::mutex recordMutex_;
  std::deque<std::pair<std::string, InputStep>> steps_;
  size_t interruptedWaits_ = 0;
};

}  // namespace pyx
