#pragma once
// Serial devices in memory behind the system calls of a device line: every call is recorded,
// and any kind of call can be told to fail with an errno.

#include <termios.h>

#include <cerrno>

#include <map>
#include <string>
#include <vector>

#include "platform/serial/modem_ioctl.h"

namespace pyx {

class FakeTtyCalls : public TtyCalls {
 public:
  enum class Kind { Open, Lock, GetAttributes, SetAttributes, MakeExclusive, ClearExclusive,
                    GetModemWord, SetModemWord, GroupOf, Close };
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
    DeviceOf(fd).modemWord = word;
    return 0;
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
  void Record(Kind kind, int fd = -1, int word = 0) { calls_.push_back({kind, fd, word}); }
  int Failure(Kind kind) const {
    auto found = failures_.find(kind);
    return found == failures_.end() ? 0 : found->second;
  }
  Device& DeviceOf(int fd) { return devices_.at(open_.at(fd)); }

  std::map<std::string, Device> devices_;
  std::map<int, std::string> open_;
  std::map<Kind, int> failures_;
  std::vector<Call> calls_;
  int nextFd_ = 100;
};

}  // namespace pyx
