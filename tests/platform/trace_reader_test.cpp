// The trace writer against what its reader does: a pipe whose reader goes away or stalls, and a
// file removed while it is written. The run is never ended by it (no SIGPIPE), never held up
// past its end, and every change that is not in the trace is counted, as it happens.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "trace/vcd_writer.h"
#include "platform/services/clock.h"
#include "support/fifo_reader.h"
#include "support/temp_folder.h"

namespace pyx {
namespace {

// A virtual clock that a test thread moves while a drain reads it on another.
class SharedFakeClock : public Clock {
 public:
  int64_t NowNs() override { return nowNs_.load(); }
  void SleepUntil(int64_t deadlineNs) override {
    if (deadlineNs > nowNs_.load()) nowNs_.store(deadlineNs);
  }
  void Advance(int64_t durationNs) { nowNs_.fetch_add(durationNs); }

 private:
  std::atomic<int64_t> nowNs_{kNanosPerSecond};
};

constexpr std::array<bool, 4> kCom1Only{true, false, false, false};

// Pushes n changes of COM1, RTS toggling, each a microsecond after the last.
void Push(ChangeLog& log, SharedFakeClock& clock, int n) {
  for (int i = 0; i < n; ++i) {
    clock.Advance(kNanosPerMicro);
    log.Push({clock.NowNs(), true, i % 2 == 0});
  }
}

TEST(TraceReader, OneThatGoesAwayStopsTheTraceAndEveryChangeAfterIsLost) {
  test::TempFolder folder;
  test::FifoReader reader(folder / "trace.fifo");
  SharedFakeClock clock;
  VcdWriter writer(reader.path(), clock, kCom1Only);
  ChangeLog& log = writer.LogFor(0);
  Push(log, clock, 3);
  ASSERT_EQ(writer.Drain(), 0);
  ASSERT_TRUE(reader.ReadAtLeast(1));
  reader.Close();
  // The write fails, and this process is still here to see it: no SIGPIPE.
  Push(log, clock, 5);
  EXPECT_EQ(writer.Drain(), EPIPE);
  EXPECT_EQ(writer.changesLost(), 5u);
  Push(log, clock, 2);
  EXPECT_EQ(writer.Drain(), 0) << "told once";
  writer.Finish();
  EXPECT_EQ(writer.changesLost(), 7u);
  EXPECT_EQ(TraceFailureText(EPIPE), "its reader went away");
}

TEST(TraceReader, OneThatStallsIsCountedAsItHappensAndWaitedForOnlyUntilTheRunsEnd) {
  test::TempFolder folder;
  test::FifoReader reader(folder / "trace.fifo");
  SharedFakeClock clock;
  constexpr int kLogCapacity = 32768;
  VcdWriter writer(reader.path(), clock, kCom1Only, kLogCapacity);
  ChangeLog& log = writer.LogFor(0);
  ASSERT_TRUE(reader.ReadAtLeast(1));
  // From here the reader reads nothing. One drain of more than the pipe holds (64 KiB) waits
  // in it, once it has filled it.
  Push(log, clock, kLogCapacity / 2);
  std::future<int> drained = std::async(std::launch::async, [&] { return writer.Drain(); });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reader.unread() < 60'000 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GE(reader.unread(), 60'000u) << "the drain fills the pipe";
  // The log overflows meanwhile, and the count says so while the drain still waits.
  Push(log, clock, kLogCapacity + 100);
  EXPECT_EQ(writer.changesLost(), 100u);
  ASSERT_EQ(drained.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  writer.RunEnding();
  clock.Advance(kEndingWaitNs);
  // The guard is the check: the wait ends once the limit is past.
  ASSERT_EQ(drained.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(drained.get(), ETIMEDOUT);
  // What the log held and what the drain could not write are lost too.
  writer.Finish();
  EXPECT_GE(writer.changesLost(), static_cast<uint64_t>(kLogCapacity / 2 + kLogCapacity + 100) -
                                      reader.unread() / 4);
  EXPECT_EQ(TraceFailureText(ETIMEDOUT), "its reader took nothing for 2 s");
}

TEST(TraceReader, AFileRemovedWhileItIsWrittenIsALostTrace) {
  test::TempFolder folder;
  const std::string inside = folder / "traces";
  std::filesystem::create_directory(inside);
  SharedFakeClock clock;
  VcdWriter writer(inside + "/trace.vcd", clock, kCom1Only);
  ChangeLog& log = writer.LogFor(0);
  Push(log, clock, 3);
  ASSERT_EQ(writer.Drain(), 0);
  std::filesystem::remove_all(inside);
  Push(log, clock, 4);
  EXPECT_EQ(writer.Drain(), ENOENT);
  EXPECT_EQ(writer.changesLost(), 4u);
  writer.Finish();
  EXPECT_EQ(writer.changesLost(), 4u);
}

}  // namespace
}  // namespace pyx
