#pragma once
// Records program checks and starts instead of replacing the test process.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/error_code.h"
#include "platform/services/program_starter.h"

namespace pyx {

class FakeProgramStarter : public ProgramStarter {
 public:
  void Check(const std::string& name) override {
    checked_.push_back(name);
    if (checkFailure_) throw ErrorCode(*checkFailure_, "injected program check failure");
  }
  void StartInPlace(const std::string& name) override {
    if (onStart_) onStart_(name);
    started_.push_back(name);
  }
  void FailCheckWith(int16_t code) { checkFailure_ = code; }
  // Runs at the moment of the start, to look at what the program would find (files, screen).
  void OnStart(std::function<void(const std::string&)> hook) { onStart_ = std::move(hook); }
  const std::vector<std::string>& checked() const { return checked_; }
  const std::vector<std::string>& started() const { return started_; }

 private:
  std::vector<std::string> checked_;
  std::vector<std::string> started_;
  std::optional<int16_t> checkFailure_;
  std::function<void(const std::string&)> onStart_;
};

}  // namespace pyx
