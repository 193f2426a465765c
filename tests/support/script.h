#pragma once
// A program run as a script runs it: no terminal, standard output and error to files of the
// test's folder (or closed, a full device, a pipe nobody reads), in the folder, with some
// variables set on top of the test's own.
//
//   test::Script run(folder, {"--t1", "1000", "--t2", "500", "--port", "1", "--count", "3"},
//                    {{"PYX_COM1", "sim"}});
//   ASSERT_EQ(test::ExitCode(run.Wait()), 0) << run.err();

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace pyx::test {

enum class Stream {
  File,             // out.txt or err.txt in the folder
  Closed,           // not open at all (>&-)
  Full,             // /dev/full: every write fails with ENOSPC
  PipeNobodyReads,  // a pipe whose read end is closed: EPIPE, and SIGPIPE unless ignored
};

struct ScriptOptions {
  std::string program = TOCSA_BINARY;
  Stream input = Stream::File;  // File: /dev/null; Closed: closed
  Stream output = Stream::File;
  Stream error = Stream::File;
  bool sigpipeIgnored = false;  // started with SIGPIPE ignored, as some shells and services do
};

class Script {
 public:
  Script(const TempFolder& folder, std::vector<std::string> arguments,
            std::vector<std::pair<std::string, std::string>> environment,
            ScriptOptions options = {});
  ~Script();  // kills and reaps it if it still runs
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // The wait status, or nullopt if it still runs after the deadline, a generous limit against
  // a hung program rather than a timing check.
  std::optional<int> Wait(std::chrono::milliseconds deadline = std::chrono::seconds(30));
  void Signal(int signal) const;
  // What it wrote to standard output and error, when they went to files.
  std::string out() const;
  std::string err() const;

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The exit status in a wait status, -1 when it did not exit (a signal, or still running).
int ExitCode(const std::optional<int>& status);
// The file's text, empty when there is none.
std::string ReadText(const std::string& path);

}  // namespace pyx::test
