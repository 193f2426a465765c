#pragma once
// A program run as a script runs it: no terminal, standard input from /dev/null, standard
// output and error to files in the test's folder, read back when it has ended.
//
//   test::ScriptSession run(folder, TOCSA_BINARY, {"--t1", "1000", "--t2", "500", "--port", "1"},
//                           ScriptOptions().Env("PYX_COM1", "sim").AsOrdinaryUser());
//   const auto status = run.Wait();
//   ASSERT_TRUE(status && status->Exited(0)) << run.err();

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/exit_status.h"
#include "support/ordinary_user.h"
#include "support/temp_folder.h"

namespace pyx::test {

struct ScriptOptions {
  // Set in the child on top of the inherited environment.
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<OrdinaryUser> ordinaryUser;  // none: as the test runs

  ScriptOptions& Env(std::string name, std::string value) {
    env.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  ScriptOptions& AsOrdinaryUser(OrdinaryUser user = OrdinaryUser()) {
    ordinaryUser = user;
    return *this;
  }
};

class ScriptSession {
 public:
  // Starts the program (a path) with these arguments (after argv[0]) in the folder, which also
  // takes its output as out.txt and err.txt.
  ScriptSession(const TempFolder& folder, const std::string& program,
                std::vector<std::string> arguments, ScriptOptions options = ScriptOptions());
  ~ScriptSession();  // kills and reaps the child if it still runs
  ScriptSession(const ScriptSession&) = delete;
  ScriptSession& operator=(const ScriptSession&) = delete;

  // How it ended, or nullopt if it still runs after the (generous) deadline.
  std::optional<ExitStatus> Wait(std::chrono::seconds deadline = std::chrono::seconds(30));
  // Whether it still runs, without waiting; reaps it when it has ended.
  bool Running();
  void Signal(int signal) const;
  pid_t pid() const { return pid_; }
  std::string out() const;
  std::string err() const;
  // From before the start to when Wait or Running first saw the end: the whole run of the
  // program lies within it, however busy the machine.
  double secondsRun() const;

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  std::chrono::steady_clock::time_point started_, ended_;
};

}  // namespace pyx::test
