#pragma once
// The words behind the failures a run reported, each once, for the shell: the status row has
// room for the code's message only ("Write Protect"), so pyx says what went wrong and what to do
// about it once it has given the terminal back.

#include <string>
#include <vector>

#include "platform/services/error_code.h"

namespace pyx {

class FailureNotes {
 public:
  // Keeps the failure's detail, after its subject ("COM2: cannot open ..."), unless it is
  // empty or already kept.
  void Add(const ErrorCode& failure);
  // One line each, in the order they came: "pyx: COM2: cannot open ...\n".
  std::string Lines(const std::string& program) const;
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  std::vector<std::string> notes_;
};

}  // namespace pyx
