// The trace writer: any sequence of line changes on the four COM slots, drained at any points,
// gives a value change dump that the project's VCD reader parses back to the same changes, in
// whole microseconds from the first change. The file is valid after every drain, with the
// changes drained so far, and after the end of the run.

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "trace/vcd_writer.h"
#include "platform/services/clock.h"
#include "support/vcd_reader.h"

namespace {

std::string path;

void RemoveFile() { unlink(path.c_str()); }

struct StillClock : pyx::Clock {
  int64_t now = 0;
  int64_t NowNs() override { return now; }
  void SleepUntil(int64_t deadlineNs) override { now = std::max(now, deadlineNs); }
};

// What the file should say, worked out from the changes pushed.
struct Expectation {
  std::vector<pyx::test::VcdChange> changes;
  std::array<std::array<char, 2>, 4> shown{};  // each wire's value written last; 0 for none
  std::array<bool, 4> driven{};
  bool started = false;
  int64_t zeroNs = 0;

  void Add(size_t slot, const pyx::LineChange& change) {
    if (!started) zeroNs = change.timeNs;
    started = true;
    driven[slot] = true;
    const int64_t us = (change.timeNs - zeroNs) / pyx::kNanosPerMicro;
    const std::string scope = "com" + std::to_string(slot + 1);
    const char dtr = change.dtr ? '1' : '0';
    const char rts = change.rts ? '1' : '0';
    if (shown[slot][0] != dtr) changes.push_back({us, scope + ".dtr", std::string(1, dtr)});
    if (shown[slot][1] != rts) changes.push_back({us, scope + ".rts", std::string(1, rts)});
    shown[slot] = {dtr, rts};
  }
};

pyx::test::VcdFile ReadBack() {
  try {
    return pyx::test::ReadVcdFile(path);
  } catch (const std::runtime_error& invalid) {
    std::fprintf(stderr, "invalid trace: %s\n", invalid.what());
    FUZZ_CHECK(!"the trace parses");
  }
  return {};
}

// Changes at one time stamp are simultaneous: only the order of a signal's own changes counts
// there (the writer keeps each slot's changes in its own log and cannot know which of two slots
// changed first within one nanosecond).
std::vector<pyx::test::VcdChange> InStampOrder(std::vector<pyx::test::VcdChange> changes) {
  std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) {
    return a.time != b.time ? a.time < b.time : a.signal < b.signal;
  });
  return changes;
}

void CheckFile(const Expectation& expectation) {
  pyx::test::VcdFile file = ReadBack();
  file.changes = InStampOrder(file.changes);
  Expectation expected = expectation;
  expected.changes = InStampOrder(expected.changes);
  FUZZ_CHECK(file.timescale == "1 us");
  if (file.changes != expected.changes) {
    std::fprintf(stderr, "read back / expected:\n");
    for (size_t i = 0; i < std::max(file.changes.size(), expected.changes.size()); ++i) {
      for (const auto* list : {&file.changes, &expected.changes}) {
        if (i < list->size()) {
          const pyx::test::VcdChange& c = (*list)[i];
          std::fprintf(stderr, "  #%lld %s=%s", static_cast<long long>(c.time), c.signal.c_str(),
                       c.value.c_str());
        } else {
          std::fprintf(stderr, "  -");
        }
      }
      std::fprintf(stderr, "\n");
    }
  }
  FUZZ_CHECK(file.changes == expected.changes);
  for (size_t slot = 0; slot < 4; ++slot) {
    const std::string scope = "com" + std::to_string(slot + 1);
    FUZZ_CHECK(file.Has(scope + ".dtr") == expected.driven[slot]);
    FUZZ_CHECK(file.Has(scope + ".rts") == expected.driven[slot]);
  }
  if (!expected.changes.empty()) FUZZ_CHECK(file.endTime() > file.lastChangeTime());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/pyx-fuzz-trace-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) std::abort();
  close(fd);
  path = name;
  std::atexit(RemoveFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  StillClock clock;
  clock.now = input.ConsumeIntegral<int64_t>() & ((int64_t{1} << 62) - 1);
  Expectation expected;
  Expectation drained;
  {
    pyx::VcdWriter writer(path, clock, {});
    while (input.remaining_bytes() > 0) {
      if (input.ConsumeIntegralInRange(0, 7) == 0) {
        FUZZ_CHECK(writer.Drain() == 0);
        drained = expected;
        CheckFile(drained);
        continue;
      }
      const size_t slot = input.ConsumeIntegralInRange<size_t>(0, 3);
      // The time only goes forward: by nothing, by less than a microsecond, or by up to days.
      switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: break;
        case 1: clock.now += input.ConsumeIntegralInRange<int64_t>(0, 999); break;
        case 2: clock.now += input.ConsumeIntegralInRange<int64_t>(0, 10'000'000); break;
        default: clock.now += input.ConsumeIntegralInRange<int64_t>(0, int64_t{1} << 48); break;
      }
      const pyx::LineChange change{clock.now, input.ConsumeBool(), input.ConsumeBool()};
      FUZZ_CHECK(writer.LogFor(slot).Push(change));
      expected.Add(slot, change);
    }
    if (input.ConsumeBool()) clock.now += 1'000'000;
    writer.Finish();
    FUZZ_CHECK(writer.changesLost() == 0);
  }
  CheckFile(expected);
  return 0;
}
