// The trace: what a run drives, written as a value change dump, read back edge by edge.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "fakes/fake_clock.h"
#include "fakes/fake_tty_calls.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/system_errors.h"
#include "platform/serial/serial_lines.h"
#include "platform/serial/sim_line.h"
#include "trace/vcd_writer.h"
#include "platform/services/error_code.h"
#include "platform/services/port_addresses.h"
#include "support/fifo_reader.h"
#include "support/private_mount.h"
#include "support/temp_folder.h"
#include "support/vcd_reader.h"

namespace pyx {
namespace {

using test::ReadVcdFile;
using test::VcdChange;
using test::VcdFile;

constexpr int64_t kHalfPeriodUs = 256'700;

ComBindings SimSlots(std::initializer_list<size_t> slots) {
  ComBindings bindings;
  for (size_t slot : slots)
    bindings.slots[slot] = ComSlot{ComSlot::Kind::Sim, "", kStandardBaseAddresses[slot]};
  return bindings;
}

uint16_t ModemControl(size_t slot) { return ModemControlAddress(kStandardBaseAddresses[slot]); }

SerialLineOptions NoVariables() { return SerialLineOptions{Environment::InMemory(), nullptr}; }

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct TraceFixture {
  explicit TraceFixture(ComBindings bindings = SimSlots({0}))
      : path(folder / "trace.vcd") {
    clock.Advance(5 * kNanosPerSecond);  // the run's first change, not its start, is #0
    lines = std::make_unique<SerialLines>(bindings, clock, path, NoVariables());
  }
  void WriteAfter(int64_t micros, size_t slot, uint8_t value) {
    clock.Advance(micros * kNanosPerMicro);
    lines->WriteByte(ModemControl(slot), value);
  }
  test::TempFolder folder;
  FakeClock clock;
  std::string path;
  std::unique_ptr<SerialLines> lines;
};

TEST(SerialTrace, AWorkoutOnASimLineReadsBackEdgeByEdge) {
  TraceFixture run;
  run.WriteAfter(0, 0, 1);
  run.WriteAfter(kHalfPeriodUs, 0, 3);
  run.WriteAfter(kHalfPeriodUs, 0, 1);
  run.WriteAfter(kHalfPeriodUs, 0, 3);
  run.clock.Advance(1234 * kNanosPerMicro);
  run.lines->PrepareHandOver();

  const VcdFile trace = ReadVcdFile(run.path);
  EXPECT_EQ(trace.timescale, "1 us");
  ASSERT_EQ(trace.signals.size(), 2u);
  EXPECT_TRUE(trace.Has("com1.dtr"));
  EXPECT_TRUE(trace.Has("com1.rts"));
  EXPECT_EQ(trace.timestamps.front(), 0);
  EXPECT_EQ(trace.ChangesOf("com1.dtr"), (std::vector<VcdChange>{{0, "com1.dtr", "1"}}));
  EXPECT_EQ(trace.ChangesOf("com1.rts"),
            (std::vector<VcdChange>{{0, "com1.rts", "0"},
                                    {kHalfPeriodUs, "com1.rts", "1"},
                                    {2 * kHalfPeriodUs, "com1.rts", "0"},
                                    {3 * kHalfPeriodUs, "com1.rts", "1"}}));
  EXPECT_EQ(trace.endTime(), 3 * kHalfPeriodUs + 1234) << "the run ended then";
}

// However the run ends, the file read at any moment is a whole trace of what was driven.
TEST(SerialTrace, TheFileIsValidAfterEveryWriteAndEndsPastTheLastChange) {
  TraceFixture run;
  const uint8_t values[] = {1, 3, 3, 1, 0, 2, 3};
  for (size_t i = 0; i < std::size(values); ++i) {
    run.WriteAfter(i == 0 ? 0 : 1000 + 7 * i, 0, values[i]);
    SCOPED_TRACE("after write " + std::to_string(i));
    const VcdFile trace = ReadVcdFile(run.path);
    EXPECT_GT(trace.endTime(), trace.lastChangeTime());
    EXPECT_EQ(trace.ValueAt("com1.dtr", trace.endTime()), (values[i] & 1) ? "1" : "0");
    EXPECT_EQ(trace.ValueAt("com1.rts", trace.endTime()), (values[i] & 2) ? "1" : "0");
  }
  // Writing the same levels again is no change.
  const VcdFile trace = ReadVcdFile(run.path);
  EXPECT_EQ(trace.EdgesTo("com1.rts", "1").size(), 2u);
  EXPECT_EQ(trace.ChangesOf("com1.rts").size(), 4u);
  EXPECT_EQ(trace.ChangesOf("com1.dtr").size(), 3u);
}

TEST(SerialTrace, ASlotIsDeclaredWhenItIsFirstDrivenAndOnlyThen) {
  TraceFixture run(SimSlots({0, 1, 2, 3}));
  run.WriteAfter(0, 2, 1);
  VcdFile trace = ReadVcdFile(run.path);
  EXPECT_TRUE(trace.Has("com3.rts"));
  EXPECT_FALSE(trace.Has("com1.rts"));
  EXPECT_EQ(trace.signals.size(), 2u);

  run.WriteAfter(500, 2, 3);
  run.WriteAfter(250, 0, 3);  // after a restart, a Workout on another port
  run.WriteAfter(100, 2, 1);
  trace = ReadVcdFile(run.path);
  EXPECT_EQ(trace.signals.size(), 4u);
  EXPECT_EQ(trace.ChangesOf("com1.rts"), (std::vector<VcdChange>{{750, "com1.rts", "1"}}));
  EXPECT_EQ(trace.ValueAt("com1.rts", 749), "x") << "not driven before";
  EXPECT_EQ(trace.EdgesTo("com3.rts", "1"), (std::vector<int64_t>{500}));
  EXPECT_EQ(trace.EdgesTo("com3.rts", "0"), (std::vector<int64_t>{0, 850}));
  EXPECT_FALSE(trace.Has("com2.dtr"));
  EXPECT_FALSE(trace.Has("com4.dtr"));
}

TEST(SerialTrace, ARunThatDrivesNothingStillReplacesTheOldFile) {
  test::TempFolder folder;
  const std::string path = folder / "trace.vcd";
  std::ofstream(path) << "an old trace of another run\n";
  FakeClock clock;
  {
    SerialLines lines(SimSlots({0}), clock, path, NoVariables());
    EXPECT_NO_THROW(ReadVcdFile(path));
  }
  const VcdFile trace = ReadVcdFile(path);
  EXPECT_TRUE(trace.signals.empty());
  EXPECT_EQ(trace.timestamps, (std::vector<int64_t>{0}));
}

TEST(SerialTrace, ATraceThatCannotBeMadeRaisesTheFilesCode) {
  test::TempFolder folder;
  FakeClock clock;
  try {
    SerialLines lines(SimSlots({0}), clock, folder / "missing/trace.vcd", NoVariables());
    ADD_FAILURE() << "no error";
  } catch (const ErrorCode& failure) {
    EXPECT_EQ(failure.code(), FileErrorCode(ENOENT));
  }
}

// The disk fills while the run goes on: the failure is the disk's code and names the trace's
// file. The disk is a tmpfs of one page, in a mount namespace of a child process, which hands
// back the code and the text of the failure.
TEST(SerialTrace, ATraceThatFillsTheDiskSaysWhichFile) {
  test::TempFolder folder;
  const std::string path = folder / "trace.vcd";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string problem = test::TakePrivateMountNamespace();
    if (problem.empty()) problem = test::MountTmpfs(folder.path(), "size=4k,mode=0755");
    std::string answer = problem.empty() ? "" : "cannot prepare: " + problem;
    if (problem.empty()) {
      FakeClock clock;
      SerialLines lines(SimSlots({0}), clock, path, NoVariables());
      for (int i = 0; i < 10'000 && answer.empty(); ++i) {
        clock.Advance(kHalfPeriodUs * kNanosPerMicro);
        try {
          lines.WriteByte(ModemControl(0), static_cast<uint8_t>(i % 2));
        } catch (const ErrorCode& failure) {
          answer = std::to_string(failure.code()) + " " + failure.detail();
        }
      }
    }
    if (write(pipeFds[1], answer.data(), answer.size()) < 0) _exit(1);
    _exit(0);
  }
  close(pipeFds[1]);
  const std::string answer = test::ReadChildAnswer(pipeFds[0], child).text;
  if (answer.rfind("cannot prepare: ", 0) == 0) GTEST_SKIP() << answer;
  EXPECT_EQ(answer, std::to_string(error::kDiskFull) + " cannot write " + path + ": " +
                        std::strerror(ENOSPC));
}

TEST(SerialTrace, ADeviceLineIsTracedToo) {
  test::TempFolder folder;
  FakeClock clock;
  FakeTtyCalls tty;
  tty.AddDevice("/dev/pyx-fake-adapter");
  ComBindings bindings;
  bindings.slots[1] = ComSlot{ComSlot::Kind::Device, "/dev/pyx-fake-adapter", 0x2F8};
  SerialLines lines(bindings, clock, folder / "trace.vcd",
                    SerialLineOptions{Environment::InMemory(), &tty});
  lines.WriteByte(0x2FC, 1);
  clock.Advance(40 * kNanosPerMicro);
  lines.WriteByte(0x2FC, 3);
  const VcdFile trace = ReadVcdFile(folder / "trace.vcd");
  EXPECT_EQ(trace.EdgesTo("com2.rts", "1"), (std::vector<int64_t>{40}));
}

// A failed write changed no level, so it is no change in the trace.
TEST(SerialTrace, AFailedWriteLeavesNoChange) {
  TraceFixture run;
  run.WriteAfter(0, 0, 1);
  run.lines->simLine(0)->FailAfter(0);
  EXPECT_THROW(run.WriteAfter(10, 0, 3), ErrorCode);
  run.lines->PrepareHandOver();
  const VcdFile trace = ReadVcdFile(run.path);
  EXPECT_EQ(trace.ChangesOf("com1.rts"), (std::vector<VcdChange>{{0, "com1.rts", "0"}}));
  EXPECT_EQ(trace.endTime(), 10);
}

TEST(SerialTrace, AfterPrepareHandOverTheFileIsCompleteAndStaysSo) {
  TraceFixture run;
  run.WriteAfter(0, 0, 1);
  run.clock.Advance(77 * kNanosPerMicro);
  run.lines->PrepareHandOver();
  const std::string finished = ReadText(run.path);
  run.lines->WriteByte(ModemControl(0), 3);  // after it, nothing more is written
  run.lines.reset();
  EXPECT_EQ(ReadText(run.path), finished);
  EXPECT_EQ(ReadVcdFile(run.path).endTime(), 77);
}

// The generator knows when its run ended (the final write, a t2 after the last fall at the end
// of a count); the summary it prints after that is no part of the run.
TEST(SerialTrace, TheTraceEndsAtTheRunsEndWhenItIsGiven) {
  struct Case {
    const char* name;
    int64_t endAfterLastChangeUs;
    int64_t endTime;
  };
  const Case cases[] = {
      {"a t2 after the last change", 500, 1000 + 500},
      {"at the last change", 0, 1000 + 1},  // the end comes after it
      {"before the last change", -30, 1000 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceFixture run;
    run.WriteAfter(0, 0, 3);
    run.WriteAfter(1000, 0, 1);
    const int64_t endNs = run.clock.NowNs() + c.endAfterLastChangeUs * kNanosPerMicro;
    run.clock.Advance(3 * kNanosPerMilli);  // the summary, printed after the end
    run.lines->FinishTrace(endNs);
    run.lines.reset();
    EXPECT_EQ(ReadVcdFile(run.path).endTime(), c.endTime);
  }
}

// A timing thread sets the line as fast as it can while another thread drains; every change
// is in the file, in order, or counted as lost.
TEST(SerialTrace, ATimingThreadAndADrainingThreadTogether) {
  test::TempFolder folder;
  MonotonicClock clock;
  SerialLines lines(SimSlots({0}), clock, folder / "trace.vcd", NoVariables());
  ModemLine& line = lines.LineAt(ModemControl(0));
  constexpr int kChanges = 200'000;
  std::atomic<bool> done{false};
  std::thread drainer([&] {
    while (!done.load()) {
      lines.DrainTrace();
      std::this_thread::yield();
    }
  });
  std::thread timing([&] {
    for (int i = 0; i < kChanges; ++i) line.Set(true, i % 2 == 0);
  });
  timing.join();
  done = true;
  drainer.join();
  lines.PrepareHandOver();
  const VcdFile trace = ReadVcdFile(folder / "trace.vcd");
  const std::vector<VcdChange> rts = trace.ChangesOf("com1.rts");
  // A change lost can make the next one no change at all, since RTS only has two levels.
  const int64_t lost = static_cast<int64_t>(lines.traceChangesLost());
  const int64_t written = static_cast<int64_t>(rts.size());
  EXPECT_LE(written, kChanges - lost);
  EXPECT_GE(written, kChanges - 2 * lost);
  EXPECT_GT(written, 0);
  for (size_t i = 1; i < rts.size(); ++i) ASSERT_GE(rts[i].time, rts[i - 1].time);
}

// A log too small for the changes between two drains: the trace counts the changes it lost,
// stays valid, and still ends on the line's last level.
TEST(SerialTrace, ChangesAFullLogDroppedAreCountedAndTheTraceEndsOnTheLinesLastLevel) {
  struct Case {
    const char* name;
    std::vector<int> batches;  // changes pushed before each drain; RTS toggles with each
    uint64_t lost;  // dropped by the log, less the latest changes written all the same
  };
  constexpr size_t kLogCapacity = 8;
  const Case cases[] = {
      {"all fit", {8}, 0},
      {"two over, ending high", {10}, 1},
      {"three over, ending low", {11}, 2},
      {"over, then a drain that fits", {12, 3}, 3},
      {"over, a drain that fits, over again", {9, 1, 20}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    FakeClock clock;
    std::array<bool, 4> bound{true, false, false, false};
    uint64_t lost = 0;
    bool lastRts = false;
    int pushed = 0;
    {
      VcdWriter writer(folder / "trace.vcd", clock, bound, kLogCapacity);
      ChangeLog& log = writer.LogFor(0);
      int64_t timeNs = 0;
      int change = 0;
      for (int batch : c.batches) {
        for (int i = 0; i < batch; ++i, ++change) {
          timeNs += 10 * kNanosPerMicro;
          lastRts = change % 2 == 0;
          log.Push({timeNs, true, lastRts});
          ++pushed;
        }
        ASSERT_EQ(writer.Drain(), 0);
      }
      clock.Advance(timeNs + kNanosPerMilli);
      writer.Finish();
      lost = writer.changesLost();
    }
    EXPECT_EQ(lost, c.lost);
    const VcdFile trace = ReadVcdFile(folder / "trace.vcd");
    const std::vector<VcdChange> rts = trace.ChangesOf("com1.rts");
    ASSERT_FALSE(rts.empty());
    EXPECT_EQ(rts.back().value, lastRts ? "1" : "0") << "the line's last level";
    // A change lost can make the next one no change at all, since RTS only has two levels.
    EXPECT_LE(rts.size(), static_cast<size_t>(pushed) - lost);
    EXPECT_GE(rts.size(), static_cast<size_t>(pushed) - 2 * lost);
    EXPECT_GT(trace.endTime(), trace.lastChangeTime());
    for (size_t i = 1; i < rts.size(); ++i) {
      ASSERT_GE(rts[i].time, rts[i - 1].time);
      EXPECT_NE(rts[i].value, rts[i - 1].value) << "no change written twice, at " << rts[i].time;
    }
  }
}

// Killed outright, with no handler and no destructor: the file still ends after the last
// change that was written.
TEST(SerialTrace, ARunKilledBySigtermLeavesAValidFile) {
  test::TempFolder folder;
  const std::string path = folder / "trace.vcd";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    FakeClock clock;
    SerialLines lines(SimSlots({3}), clock, path, NoVariables());
    for (uint8_t value : {1, 3, 1}) {
      lines.WriteByte(ModemControl(3), value);
      clock.Advance(1000 * kNanosPerMicro);
    }
    const char byte = 'r';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  const VcdFile trace = ReadVcdFile(path);
  EXPECT_EQ(trace.EdgesTo("com4.rts", "1"), (std::vector<int64_t>{1000}));
  EXPECT_EQ(trace.EdgesTo("com4.rts", "0"), (std::vector<int64_t>{0, 2000}));
  EXPECT_GT(trace.endTime(), 2000);
}

// A pipe cannot be written over: every bound slot is declared at the start, and the final
// timestamp comes at the end.
TEST(SerialTrace, IntoAPipeTheBoundSlotsAreDeclaredAtTheStart) {
  test::TempFolder folder;
  // Its reader is there first: a pipe nobody reads is refused.
  test::FifoReader reader(folder / "trace.fifo");
  {
    FakeClock clock;
    SerialLines lines(SimSlots({0, 1}), clock, reader.path(), NoVariables());
    lines.WriteByte(ModemControl(1), 1);
    clock.Advance(300 * kNanosPerMicro);
    lines.WriteByte(ModemControl(1), 3);
    clock.Advance(5 * kNanosPerMicro);
  }
  ASSERT_TRUE(reader.ReadToEnd());
  const VcdFile trace = test::ParseVcd(reader.text());
  EXPECT_TRUE(trace.Has("com1.rts"));
  EXPECT_EQ(trace.EdgesTo("com2.rts", "1"), (std::vector<int64_t>{300}));
  EXPECT_EQ(trace.endTime(), 305);
}

// sigrok reads the file as it is written, the room kept in the header included: one sample a
// microsecond, the channels in the order of their declaration.
TEST(SerialTrace, SigrokCliReadsTheTrace) {
  TraceFixture run(SimSlots({0, 2}));
  run.WriteAfter(0, 2, 1);
  run.WriteAfter(100, 2, 3);
  run.WriteAfter(50, 0, 2);
  run.WriteAfter(50, 2, 1);
  run.clock.Advance(100 * kNanosPerMicro);
  run.lines->PrepareHandOver();

  const std::string command = "sigrok-cli -i '" + run.path + "' -O csv 2>&1";
  FILE* output = popen(command.c_str(), "r");
  ASSERT_NE(output, nullptr);
  std::vector<std::string> samples;
  char line[256];
  while (std::fgets(line, sizeof line, output)) {
    std::string row(line);
    if (!row.empty() && row.back() == '\n') row.pop_back();
    if (!row.empty() && row.find_first_not_of("01,") == std::string::npos) samples.push_back(row);
  }
  ASSERT_EQ(pclose(output), 0) << "sigrok-cli failed (scripts/install-deps.sh --test installs it)";
  // Channels: com3.dtr, com3.rts, com1.dtr, com1.rts (com3 was driven first).
  ASSERT_EQ(samples.size(), 300u);
  const std::pair<size_t, std::string> expected[] = {
      {0, "1,0,0,0"}, {99, "1,0,0,0"}, {100, "1,1,0,0"}, {149, "1,1,0,0"},
      {150, "1,1,0,1"}, {199, "1,1,0,1"}, {200, "1,0,0,1"}, {299, "1,0,0,1"},
  };
  for (const auto& [sample, row] : expected) EXPECT_EQ(samples[sample], row) << "sample " << sample;
}

TEST(VcdReader, TellsAnInvalidFile) {
  const char* header = "$timescale 1 us $end $scope module com1 $end $var wire 1 r1 rts $end "
                       "$upscope $end $enddefinitions $end ";
  const std::pair<std::string, bool> cases[] = {
      {std::string(header) + "#0 1r1 #5 0r1 #6", true},
      {std::string(header) + "#0 1r1 #5 0r1 #5", false},        // time does not go forward
      {std::string(header) + "#0 1q1", false},                  // undeclared id
      {std::string(header) + "1r1 #0", false},                  // value before any time
      {"$timescale 1 us $end $scope module com1 $end #0", false},  // no $enddefinitions
      {"$timescale 1 us $scope module a $end $enddefinitions $end", false},  // unclosed
      {std::string(header) + "#0 hello", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text);
    if (valid) {
      EXPECT_NO_THROW(test::ParseVcd(text));
    } else {
      EXPECT_THROW(test::ParseVcd(text), std::runtime_error);
    }
  }
}

}  // namespace
}  // namespace pyx
