// workout_bench: the Workout's half periods on a simulated line with the real clock, measured
// from the line's trace, against their nominal length. The wave runs at WorkoutDelay 2000, then
// PgDn takes it to 3000 and PgUp down to 1000, 500 and 0; the half periods that a key cut
// short are left out. Prints one table; about 16 s.
//
//   build/workout_bench                  the whole run
//   build/workout_bench --trace FILE     keep the trace (open it in PulseView or GTKWave)

// The trace is read with the tests' VCD reader, which a build without the tests lacks.
#ifndef PYX_BENCH_WITH_TESTS
#include <cstdio>
int main() {
  std::fprintf(stderr, "workout_bench: built without the tests; configure with BUILD_TESTING=ON\n");
  return 2;
}
#else

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sound_cues/music_string.h"
#include "sound_cues/sound_cues.h"
#include "fakes/fake_memory.h"
#include "fakes/fake_program_starter.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/pc/console.h"
#include "platform/pc/context.h"
#include "platform/pc/display.h"
#include "platform/pc/key_characters.h"
#include "platform/pc/keyboard.h"
#include "platform/posix/posix_files.h"
#include "platform/serial/serial_lines.h"
#include "platform/services/port_addresses.h"
#include "platform/services/speaker.h"
#include "ports/port_table.h"
#include "toolkit/run_control.h"
#include "support/vcd_reader.h"
#include "wave/square_wave.h"
#include "wave/workout.h"

namespace pyx {
namespace {

constexpr uint16_t kCom1Base = 0x3F8;
constexpr uint16_t kCom1Register = ModemControlAddress(kCom1Base);

// Keys a user would press, each a while after the one before it, on the real clock. Records
// when each was taken, so that the half periods it cut can be left out.
class TimedKeys : public KeyInput {
 public:
  explicit TimedKeys(Clock& clock) : clock_(clock) {}
  // The key comes this long after the one before it was taken.
  void Add(PcKey key, int64_t afterPreviousNs) { script_.push_back({key, afterPreviousNs}); }
  void AddMany(PcKey key, int times, int64_t afterPreviousNs) {
    for (int i = 0; i < times; ++i) Add(key, i == 0 ? afterPreviousNs : 0);
  }

  std::optional<PcKey> Read(bool wait) override {
    if (script_.empty()) {
      if (wait) std::abort();  // only the prompt waits, and the script ends with Esc
      return std::nullopt;
    }
    const int64_t due = lastTakenNs_ + script_.front().afterPreviousNs;
    if (clock_.NowNs() < due) {
      if (!wait) return std::nullopt;
      clock_.SleepUntil(due);
    }
    lastTakenNs_ = clock_.NowNs();
    taken_.push_back({script_.front().key, lastTakenNs_});
    PcKey key = script_.front().key;
    script_.pop_front();
    return key;
  }

  std::optional<PcKey> ReadUntil(int64_t deadlineNs) override {
    if (script_.empty() || lastTakenNs_ + script_.front().afterPreviousNs > deadlineNs) {
      clock_.SleepUntil(deadlineNs);
      return std::nullopt;
    }
    return Read(true);
  }

  struct Taken {
    PcKey key;
    int64_t atNs;
  };
  const std::vector<Taken>& taken() const { return taken_; }

 private:
  struct Entry {
    PcKey key;
    int64_t afterPreviousNs;
  };
  Clock& clock_;
  std::deque<Entry> script_;
  std::vector<Taken> taken_;
  int64_t lastTakenNs_ = 0;
};

// Passes every write on to the lines and notes when it was made, to line the trace up with
// the keys' times.
class NotedPorts : public IoPorts {
 public:
  NotedPorts(IoPorts& inner, Clock& clock) : inner_(inner), clock_(clock) {}
  void WriteByte(uint16_t port, uint8_t value) override {
    writeNs_.push_back(clock_.NowNs());
    inner_.WriteByte(port, value);
  }
  const std::vector<int64_t>& writeNs() const { return writeNs_; }

 private:
  IoPorts& inner_;
  Clock& clock_;
  std::vector<int64_t> writeNs_;
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The nominal half period at WorkoutDelay d: d + 1 polls of 100 us, at least the last tick's
// closing silence (3 units), then the tick (22 units).
double NominalUs(int64_t delay) {
  const double polls = static_cast<double>((delay + 1) * kWorkoutPollNs) / 1000.0;
  const double silence = 3.0 * kSpeakerUnitNs / 1000.0;
  const double tick = 22.0 * kSpeakerUnitNs / 1000.0;
  return std::max(polls, silence) + tick;
}

double Percentile(std::vector<double> values, double fraction);

// How late a sleep to a deadline 100 us ahead wakes on this machine, median in us. A half
// period holds two such sleeps whose lateness is not made up: the last poll's and the tick's.
double WakeUpLatencyUs() {
  MonotonicClock clock;
  std::vector<double> late;
  for (int i = 0; i < 500; ++i) {
    const int64_t deadline = clock.NowNs() + kWorkoutPollNs;
    clock.SleepUntil(deadline);
    late.push_back(static_cast<double>(clock.NowNs() - deadline) / 1000.0);
  }
  return Percentile(late, 0.5);
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const double place = fraction * static_cast<double>(values.size() - 1);
  const size_t below = static_cast<size_t>(std::floor(place));
  const size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (place - static_cast<double>(below));
}

std::string TemporaryTracePath() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder && *folder ? folder : "/tmp") + "/workout_bench.XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    std::perror("workout_bench: mkstemp");
    std::exit(1);
  }
  close(fd);
  return path;
}

struct Run {
  std::vector<int64_t> edgesUs;             // every write as the trace has it, from #0
  std::vector<TimedKeys::Taken> keys;
  std::vector<int64_t> writeNs;
  double seconds = 0;
  double cpuSeconds = 0;
};

Run RunWorkout(const std::string& tracePath) {
  MonotonicClock clock;
  NullDisplay display;
  Console console(display);
  TimedKeys keys(clock);
  Keyboard keyboard(keys, console);
  KeyCharacters keyCharacters(keyboard);
  FakeMemory memory;
  SilentSpeaker speaker;
  SoundCues sound(speaker, clock);
  PosixFiles files("/nonexistent");
  FakeProgramStarter programs;

  const PcKey pgUp = PcKey::Extended(key::PgUp), pgDn = PcKey::Extended(key::PgDn);
  // Each batch of speed keys is taken one a half period, at its first poll.
  keys.Add(PcKey::Char(key::Enter), 0);
  keys.Add(PcKey::Char('x'), 1500 * kNanosPerMilli);  // an ordinary key: changes nothing
  keys.AddMany(pgDn, 20, 1500 * kNanosPerMilli);       // 2000 to 3000
  keys.AddMany(pgUp, 40, 3000 * kNanosPerMilli);       // to 1000
  keys.AddMany(pgUp, 10, 2000 * kNanosPerMilli);       // to 500
  keys.AddMany(pgUp, 10, 1500 * kNanosPerMilli);       // to 0, the last one with the beep
  keys.Add(PcKey::Char(key::Esc), 1500 * kNanosPerMilli);

  Run run;
  ComBindings bindings;
  bindings.slots[0] = ComSlot{ComSlot::Kind::Sim, {}, kCom1Base};
  PortTable table;
  table.set(1, kCom1Register);
  {
    SerialLines lines(bindings, clock, tracePath, SerialLineOptions{Environment::InMemory()});
    NotedPorts ports(lines, clock);
    Context context{console, keyboard, keyCharacters, memory, ports, sound, clock, files, programs};
    const double cpuStart = CpuSeconds();
    const int64_t start = clock.NowNs();
    try {
      Workout(context, table, 1);
    } catch (const RestartRequest&) {
    }
    run.seconds = static_cast<double>(clock.NowNs() - start) / 1e9;
    run.cpuSeconds = CpuSeconds() - cpuStart;
    run.writeNs = ports.writeNs();
  }  // the trace is complete when the lines are gone

  const test::VcdFile trace = test::ReadVcdFile(tracePath);
  // The first write raises DTR (RTS stays low); every later one changes RTS.
  const std::vector<int64_t> dtrOn = trace.EdgesTo("com1.dtr", "1");
  if (dtrOn.size() != 1) {
    std::fprintf(stderr, "workout_bench: DTR rose %zu times in the trace\n", dtrOn.size());
    std::exit(1);
  }
  run.edgesUs.push_back(dtrOn[0]);
  for (const test::VcdChange& change : trace.ChangesOf("com1.rts")) {
    if (change.time > dtrOn[0]) run.edgesUs.push_back(change.time);
  }
  for (const test::VcdChange& change : trace.ChangesOf("com1.dtr")) {
    if (change.value != "1" && change.time > 0) {
      std::fprintf(stderr, "workout_bench: DTR fell at %lld us\n",
                   static_cast<long long>(change.time));
      std::exit(1);
    }
  }
  run.keys = keys.taken();
  return run;
}

int Main(int argc, char** argv) {
  MonotonicClock::RequestFineTimerSlack();  // as pyx itself runs
  std::optional<std::string> keptTrace;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc) {
      keptTrace = argv[++i];
    } else {
      std::fprintf(stderr, "usage: workout_bench [--trace FILE]\n");
      return 2;
    }
  }
  const double latencyUs = WakeUpLatencyUs();
  const std::string tracePath = keptTrace.value_or(TemporaryTracePath());
  const Run run = RunWorkout(tracePath);
  if (!keptTrace) unlink(tracePath.c_str());

  if (run.edgesUs.size() != run.writeNs.size()) {
    std::fprintf(stderr, "workout_bench: %zu writes but %zu edges in the trace\n",
                 run.writeNs.size(), run.edgesUs.size());
    return 1;
  }
  // Walk the half periods with the keys taken in each: a speed key ends its half period (left
  // out) and sets the delay of the next.
  std::map<int64_t, std::vector<double>> errorsByDelay;  // in us
  std::map<int64_t, int> cutByDelay;
  int64_t delay = kWorkoutDelayStart;
  size_t nextKey = 1;  // the Enter came before the first write
  const int64_t zeroNs = run.writeNs[0] - run.edgesUs[0] * kNanosPerMicro;
  for (size_t i = 0; i + 1 < run.edgesUs.size(); ++i) {
    const int64_t endNs = zeroNs + run.edgesUs[i + 1] * kNanosPerMicro;
    bool cut = false;
    const int64_t delayAtStart = delay;
    while (nextKey < run.keys.size() && run.keys[nextKey].atNs < endNs) {
      const PcKey& key = run.keys[nextKey++].key;
      if (key == PcKey::Extended(key::PgUp)) {
        delay = std::max<int64_t>(0, delay - kWorkoutDelayStep);
        cut = true;
      } else if (key == PcKey::Extended(key::PgDn)) {
        delay += kWorkoutDelayStep;
        cut = true;
      }
    }
    if (cut) {
      ++cutByDelay[delayAtStart];
      continue;
    }
    const double measured = static_cast<double>(run.edgesUs[i + 1] - run.edgesUs[i]);
    errorsByDelay[delayAtStart].push_back(measured - NominalUs(delayAtStart));
  }

  std::printf("Workout half periods on a simulated line, real clock, from the trace\n");
  std::printf("(error = measured - nominal; %zu edges in %.1f s; CPU %.2f s, %.1f%% of one core)\n\n",
              run.edgesUs.size(), run.seconds, run.cpuSeconds,
              100.0 * run.cpuSeconds / run.seconds);
  std::printf("%6s %6s %12s %12s %12s %12s %12s %10s %10s\n", "delay", "halves", "nominal ms",
              "median ms", "median err", "p99 |err|", "max |err|", "<= 5 ms", "frequency");
  std::printf("%6s %6s %12s %12s %12s %12s %12s %10s %10s\n", "", "", "", "", "us", "us", "us",
              "%", "Hz");
  for (const auto& [d, errors] : errorsByDelay) {
    std::vector<double> magnitudes;
    for (double e : errors) magnitudes.push_back(std::fabs(e));
    const double nominal = NominalUs(d);
    const double median = Percentile(errors, 0.5);
    // The share of half periods within 5 ms of their nominal length.
    const auto close = std::count_if(magnitudes.begin(), magnitudes.end(),
                                     [](double magnitude) { return magnitude <= 5000; });
    std::printf("%6lld %6zu %12.3f %12.3f %12.1f %12.1f %12.1f %10.1f %10.3f\n",
                static_cast<long long>(d), errors.size(), nominal / 1000.0,
                (nominal + median) / 1000.0, median, Percentile(magnitudes, 0.99),
                *std::max_element(magnitudes.begin(), magnitudes.end()),
                100.0 * static_cast<double>(close) / static_cast<double>(magnitudes.size()),
                1e6 / (2.0 * (nominal + median)));
  }
  int cut = 0;
  for (const auto& entry : cutByDelay) cut += entry.second;
  std::printf("\n%d half periods ended by PgUp or PgDn are left out.\n", cut);
  std::printf("A sleep to a deadline wakes %.1f us late here (median); a half period made of\n"
              "polls holds two sleeps whose lateness stays in it (the last poll's, the tick's).\n",
              latencyUs);
  return 0;
}

}  // namespace
}  // namespace pyx

int main(int argc, char** argv) { return pyx::Main(argc, argv); }

#endif
