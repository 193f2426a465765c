// How much processor time pyx takes while it waits for the user, screen by screen, and while a
// Workout runs. pyx runs on simulated lines in a pseudo-terminal; its CPU time is read from
// /proc/<pid>/stat before and after a quiet stretch.
//
//   build/idle_cpu_bench [seconds per screen, default 5]

// The screens are reached with the tests' pty session, which a build without the tests lacks.
#ifndef PYX_BENCH_WITH_TESTS
#include <cstdio>
int main() {
  std::fprintf(stderr, "idle_cpu_bench: built without the tests; configure with BUILD_TESTING=ON\n");
  return 2;
}
#else

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_session.h"
#include "support/temp_folder.h"

namespace {

using pyx::test::PtyOptions;
using pyx::test::PtySession;

// utime + stime of a process, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold blanks; the fields after it are counted from its closing ")".
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

struct Screen {
  const char* name;
  std::function<bool(PtySession&)> reach;  // brings pyx to the screen; false if it did not get there
};

bool Reached(const ::testing::AssertionResult& result) { return static_cast<bool>(result); }

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const std::vector<Screen> screens = {
      {"main screen, idle", [](PtySession& s) { return Reached(s.WaitForText(1, 73, "menu")); }},
      {"Workout pull-down",
       [](PtySession& s) {
         s.SendKeys("\x1b" "w");
         return Reached(s.WaitForText(3, 20, " 1# Serial Port "));
       }},
      {"Workout prompt",
       [](PtySession& s) {
         s.SendKeys("\x1b" "w");
         if (!s.WaitForText(3, 20, " 1# Serial Port ")) return false;
         s.SendKeys("1");
         return Reached(s.WaitForText(15, 40, "<Enter>"));
       }},
      {"Workout running (delay 2000)",
       [](PtySession& s) {
         s.SendKeys("\x1b" "w");
         if (!s.WaitForText(3, 20, " 1# Serial Port ")) return false;
         s.SendKeys("1");
         if (!s.WaitForText(15, 40, "<Enter>")) return false;
         s.SendKeys("\r");
         return Reached(s.WaitForText(14, 39, "│ Check  the port...│"));
       }},
      {"pulse description form, first field",
       [](PtySession& s) {
         s.SendKeys("\x1b" "d");
         if (!s.WaitForText(3, 9, " Describe a pulse ")) return false;
         s.SendKeys("\r");
         return Reached(s.WaitForText(17, 15, "Pulse duration    (t1): "));
       }},
      {"port report",
       [](PtySession& s) {
         s.SendKeys("\x1b" "c");
         if (!s.WaitForText(3, 33, " Scan  ports,  if available")) return false;
         s.SendKeys("\r");
         return Reached(s.WaitForText(13, 24, "0000     2E8h"));
       }},
  };

  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  std::printf("pyx --simulate, CPU time while waiting (%.1f s a screen, %ld ticks/s)\n\n",
              seconds, ticksPerSecond);
  std::printf("%-38s %10s %10s\n", "screen", "CPU ms", "CPU %");
  for (const Screen& screen : screens) {
    pyx::test::TempFolder folder;
    PtySession pyx(PYX_BINARY, {"--simulate"},
                   PtyOptions().In(folder.path()).Env("PYX_SOUND", "off"));
    if (!screen.reach(pyx)) {
      std::printf("%-38s %10s\n", screen.name, "not reached");
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the last drawing settle
    pyx.Pump();
    const long before = CpuTicks(pyx.pid());
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pyx.Pump();  // keeps the terminal's output drained, as a terminal would
    }
    const long ticks = CpuTicks(pyx.pid()) - before;
    const double cpuMs = 1000.0 * ticks / ticksPerSecond;
    std::printf("%-38s %10.0f %10.2f\n", screen.name, cpuMs, cpuMs / (10.0 * seconds));
  }
  return 0;
}

#endif
