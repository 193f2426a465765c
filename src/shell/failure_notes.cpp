/*
 * Gathers the distinct texts of reported failures and later joins them into lines that start with
 * the program's name.
 */
#include "shell/failure_notes.h"

#include <algorithm>

namespace pyx {

void FailureNotes::Add(const ErrorCode& failure) {
  if (failure.detail().empty()) return;
  std::string note = failure.subject().empty() ? failure.detail()
                                               : failure.subject() + ": " + failure.detail();
  // Compares the finished note, so the same detail under a different subject is kept.
  if (std::find(notes_.begin(), notes_.end(), note) == notes_.end())
    notes_.push_back(std::move(note));
}

std::string FailureNotes::Lines(const std::string& program) const {
  std::string lines;
  for (const std::string& note : notes_) {
    lines += program;
    lines += ": ";
    lines += note;
    lines += '\n';
  }
  return lines;
}

}  // namespace pyx
