// One run of the generator on fakes, with the screen and without it: the exit status and what
// is said for each way the run ends, the summary printed once, the terminal given back once,
// the internal loop switched off and the measuring thread stopped on every way out, and a
// timing thread held in the line's driver left behind rather than joined.

#include "generator/generator_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include "engine_fakes.h"
#include "fakes/fake_line_trace.h"
#include "platform/services/clock.h"
#include "platform/services/keys.h"
#include "platform/services/signal_exit.h"

namespace pyx::generator {
namespace {

using test::FakeEdgeClock;
using test::FakeModemLine;
using test::FakeTimingHost;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What the screen's keys do: nothing, Esc, a terminating signal during the wait, or Esc once
// the line's driver holds the timing thread.
enum class Keys { None, Esc, Sigterm, EscOnceHeld };
// What stops a run without the screen, besides the engine's own end.
enum class Signal { None, Sigterm, SigtermOnceHeld };

// A run on fakes: the engine's thread on a virtual clock of its own, the front on another.
// Once the front has asked the engine to stop, its clock holds each sleep until the engine's
// thread has ended, so that the stop's bounded wait never runs out on a busy machine.
class RunOnFakes {
 public:
  RunOnFakes() {
    parameters.port = 1;
    parameters.modemControlAddress = 0x3FC;
    parameters.t1Us = 1000;
    parameters.t2Us = 1000;
    loopClock.beforeSleep = [this] {
      if (stopAsked) host.WaitUntilThreadEnded();
    };
  }

  class ScriptedKeys : public KeyInput {
   public:
    explicit ScriptedKeys(RunOnFakes& test) : test_(test) {}
    std::optional<PcKey> Read(bool) override {
      switch (test_.keys) {
        case Keys::None: return std::nullopt;
        case Keys::Esc: test_.stopAsked = true; return PcKey::Char(key::Esc);
        case Keys::Sigterm: test_.stopAsked = true; throw SignalExit{SIGTERM};
        case Keys::EscOnceHeld: test_.line.WaitUntilHeld(); return PcKey::Char(key::Esc);
      }
      return std::nullopt;
    }
    std::optional<PcKey> ReadUntil(int64_t) override { return Read(false); }

   private:
    RunOnFakes& test_;
  };

  // A terminal whose first frame cannot be shown.
  class BrokenDisplay : public Display {
   public:
    void Show(const ScreenBuffer&, const CursorState&) override {
      throw std::runtime_error("the terminal went away");
    }
  };

  RunOutcome Run(bool withScreen) {
    RunScreen screen{brokenTerminal ? static_cast<Display&>(brokenDisplay) : nullDisplay,
                     scriptedKeys, [this] { ++givenBack; }};
    RunPieces pieces{
        .line = line,
        .trace = trace,
        .tracePath = "run.vcd",
        .engineClock = engineClock,
        .loopClock = loopClock,
        .host = host,
        .screen = withScreen ? &screen : nullptr,
        .waitForSignal = [this](int64_t) -> std::optional<int> {
          switch (signal) {
            case Signal::None: return std::nullopt;
            case Signal::Sigterm: stopAsked = true; return SIGTERM;
            case Signal::SigtermOnceHeld: line.WaitUntilHeld(); return SIGTERM;
          }
          return std::nullopt;
        },
        .streams = {[this](const std::string& text) {
                      ++outputWrites;
                      out += text;
                      return outputFailure;
                    },
                    [this](const std::string& text) { err += text; }},
    };
    return RunGenerator(pieces, parameters, options);
  }

  // The line's last level is the rest level (-12 V on RTS, DTR held on).
  bool LineAtRest() const {
    return !line.changes.empty() && line.changes.back().dtr && !line.changes.back().rts;
  }

  FakeEdgeClock engineClock;
  FakeModemLine line{engineClock};
  FakeTimingHost host;
  FakeEdgeClock loopClock;
  FakeLineTrace trace;
  NullDisplay nullDisplay;
  BrokenDisplay brokenDisplay;
  bool brokenTerminal = false;
  ScriptedKeys scriptedKeys{*this};
  int givenBack = 0;
  Keys keys = Keys::None;
  Signal signal = Signal::None;
  std::atomic<bool> stopAsked{false};
  int outputFailure = 0;
  int outputWrites = 0;
  std::string out;
  std::string err;
  GeneratorParameters parameters;
  GeneratorOptions options;
};

TEST(GeneratorRun, TheScreensRunEndsAsItsEndingSays) {
  struct Case {
    const char* name;
    Keys keys;
    int failFromSet;  // -1: the line never fails
    uint64_t traceLost;
    int status;
    const char* said;  // a part of stderr; "" for nothing said at all
  };
  const Case cases[] = {
      {"Esc", Keys::Esc, -1, 0, 0, ""},
      {"Esc, the trace lost changes", Keys::Esc, -1, 5, 3,
       "tocsa.com: the trace run.vcd is incomplete: 5 changes of the line were lost"},
      {"a failing line", Keys::None, 3, 0, 1,
       "tocsa.com: the line on COM1 failed: the adapter was unplugged; check the adapter"},
      {"a failing line, the trace lost changes", Keys::None, 3, 5, 1, "the line on COM1 failed"},
      {"a terminating signal", Keys::Sigterm, -1, 0, 128 + SIGTERM, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOnFakes run;
    run.keys = c.keys;
    if (c.failFromSet >= 0) run.line.FailFromSet(c.failFromSet);
    run.trace.lost = c.traceLost;
    const RunOutcome outcome = run.Run(true);
    EXPECT_EQ(outcome.exitStatus, c.status);
    EXPECT_FALSE(outcome.timingThreadHeld);
    if (*c.said == '\0') {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_TRUE(Has(run.err, c.said)) << run.err;
    }
    EXPECT_EQ(run.givenBack, 1) << "the terminal is given back once";
    EXPECT_EQ(run.outputWrites, 0) << "the screen's run prints no summary";
    if (c.failFromSet < 0) {
      EXPECT_TRUE(run.LineAtRest()) << "the line is left at -12 V";
    }
    ASSERT_EQ(run.trace.finishes.size(), 1u) << "the trace is completed once";
  }
}

TEST(GeneratorRun, TheHeadlessRunPrintsItsSummaryOnceWhateverEndsIt) {
  struct Case {
    const char* name;
    uint64_t periods;  // --count; 0: none, so that only the signal or the line ends it
    Signal signal;
    int failFromSet;
    uint64_t traceLost;
    int outputFailure;  // the errno of the summary's write; 0 when it is written
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"the count", 5, Signal::None, -1, 0, 0, 0, ""},
      {"the count, the trace lost changes", 5, Signal::None, -1, 5, 0, 3, "is incomplete"},
      {"the count, the summary lost", 5, Signal::None, -1, 0, EPIPE, 4,
       "tocsa.com: cannot write the summary to standard output: Broken pipe"},
      {"the count, both lost", 5, Signal::None, -1, 5, EPIPE, 4, "is incomplete"},
      {"a signal", 0, Signal::Sigterm, -1, 0, 0, 128 + SIGTERM, ""},
      {"a signal, the summary lost", 0, Signal::Sigterm, -1, 0, EPIPE, 128 + SIGTERM,
       "cannot write the summary"},
      {"a failing line, the summary lost", 0, Signal::None, 3, 0, EPIPE, 1,
       "the line on COM1 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOnFakes run;
    run.options.periods = c.periods;
    run.signal = c.signal;
    if (c.failFromSet >= 0) run.line.FailFromSet(c.failFromSet);
    run.trace.lost = c.traceLost;
    run.outputFailure = c.outputFailure;
    const RunOutcome outcome = run.Run(false);
    EXPECT_EQ(outcome.exitStatus, c.status);
    EXPECT_EQ(run.outputWrites, 1) << "the summary is printed once";
    EXPECT_TRUE(Has(run.out, "final_write=")) << run.out;
    if (c.periods > 0) {
      EXPECT_TRUE(Has(run.out, "pulses=5 ")) << run.out;
    }
    if (*c.said == '\0') {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_TRUE(Has(run.err, c.said)) << run.err;
    }
    EXPECT_EQ(run.givenBack, 0);
    ASSERT_EQ(run.trace.finishes.size(), 1u);
  }
}

TEST(GeneratorRun, TheJsonSummaryIsOneObjectAndTheTraceEndsAtTheEnginesEnd) {
  RunOnFakes run;
  run.options.periods = 3;
  run.options.json = true;
  const RunOutcome outcome = run.Run(false);
  EXPECT_EQ(outcome.exitStatus, 0);
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.front(), '{');
  EXPECT_TRUE(Has(run.out, "\"pulses\":3,")) << run.out;
  EXPECT_EQ(run.out.back(), '\n');
  ASSERT_EQ(run.trace.finishes.size(), 1u);
  EXPECT_EQ(run.trace.finishes[0], run.line.changes.back().timeNs) << "the final write's time";
  EXPECT_GE(run.trace.endings, 1) << "the trace's thread was cut short at the end";
}

// With --loopback and --measure, whichever way the run ends: the loop is switched off, the
// measuring thread's wait is interrupted, the engine's thread has ended, and the terminal
// was given back once.
TEST(GeneratorRun, EveryWayOutSwitchesTheLoopOffAndStopsTheMeasuringThread) {
  struct Case {
    const char* name;
    bool withScreen;
    uint64_t periods;  // only the count's case has one, so that nothing else ends the others
    Keys keys;
    Signal signal;
    int failFromSet;
    bool brokenTerminal;
  };
  const Case cases[] = {
      {"Esc", true, 0, Keys::Esc, Signal::None, -1, false},
      {"a failing line on the screen", true, 0, Keys::None, Signal::None, 3, false},
      {"a signal on the screen", true, 0, Keys::Sigterm, Signal::None, -1, false},
      {"a terminal that breaks", true, 0, Keys::None, Signal::None, -1, true},
      {"the count", false, 5, Keys::None, Signal::None, -1, false},
      {"a signal", false, 0, Keys::None, Signal::Sigterm, -1, false},
      {"a failing line", false, 0, Keys::None, Signal::None, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOnFakes run;
    run.options.loopback = true;
    run.options.measure = ModemInput::Cts;
    run.options.periods = c.periods;
    run.keys = c.keys;
    run.signal = c.signal;
    if (c.failFromSet >= 0) run.line.FailFromSet(c.failFromSet);
    run.brokenTerminal = c.brokenTerminal;
    if (c.brokenTerminal) {
      EXPECT_THROW(run.Run(c.withScreen), std::runtime_error);
    } else {
      EXPECT_FALSE(run.Run(c.withScreen).timingThreadHeld);
    }
    EXPECT_EQ(run.line.loopbackSets(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(run.line.watchInterrupted());
    EXPECT_EQ(run.givenBack, c.withScreen ? 1 : 0);
  }
}

// A measured run starts from the rest level: a device's open raised RTS, and the first pulse's
// rise must be an edge of its own to be timed. A run that measures nothing starts as it always
// has, with the first pulse's rise.
TEST(GeneratorRun, AMeasuredRunPutsTheLineAtRestBeforeItsFirstEdge) {
  for (bool measured : {false, true}) {
    SCOPED_TRACE(measured ? "measured" : "not measured");
    RunOnFakes run;
    if (measured) run.options.measure = ModemInput::Dsr;
    run.options.periods = 2;
    EXPECT_EQ(run.Run(false).exitStatus, 0);
    ASSERT_GE(run.line.changes.size(), 2u);
    const test::LineChange& first = run.line.changes.front();
    EXPECT_EQ(first.rts, !measured);
    EXPECT_TRUE(first.dtr);
    if (measured) {
      EXPECT_TRUE(run.line.changes[1].rts) << "then the first pulse's rise";
      EXPECT_GE(run.loopClock.NowNs(), 20 * kNanosPerMilli) << "held before the inputs are read";
    }
  }
}

TEST(GeneratorRun, ARefusalAtTheStartLeavesTheLineUntouchedAndSaysWhatToDo) {
  struct Case {
    const char* name;
    bool hasLoop;
    bool watchable;
    std::vector<bool> loopbackSets;
    const char* said;
  };
  const Case cases[] = {
      {"no internal loop", false, true, {true},
       "tocsa.com: COM1 has no internal loop (a USB adapter, or a line without a UART); "
       "--loopback needs a UART, or leave it out and loop the connector's pins\n"},
      // The watch is asked for first, so the loop is never switched on.
      {"no watch on the inputs", true, false, {},
       "tocsa.com: cannot measure CTS on COM1: this line cannot report changes of its inputs; "
       "--measure needs a UART, or a USB adapter whose driver reports its inputs\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOnFakes run;
    run.options.loopback = true;
    run.options.measure = ModemInput::Cts;
    run.line.hasLoop = c.hasLoop;
    run.line.watchable = c.watchable;
    const RunOutcome outcome = run.Run(true);
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(run.err, c.said);
    EXPECT_EQ(run.givenBack, 1) << "given back before it is said";
    EXPECT_TRUE(run.line.changes.empty()) << "no edge was made";
    EXPECT_EQ(run.line.loopbackSets(), c.loopbackSets);
    EXPECT_TRUE(run.trace.finishes.empty());
  }
}

// The line's driver holds the timing thread in a write when the stop comes: the run gives up
// on it within its bounded wait, says so, switches the loop off and stops the measuring thread
// all the same, and hands the engine back still running rather than joining it.
TEST(GeneratorRun, ATimingThreadHeldByTheDriverIsLeftBehindNotJoined) {
  struct Case {
    const char* name;
    bool withScreen;
    int status;
  };
  const Case cases[] = {
      {"Esc", true, 1},
      {"a signal", false, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOnFakes run;
    run.options.loopback = true;
    run.options.measure = ModemInput::Cts;
    run.keys = Keys::EscOnceHeld;
    run.signal = Signal::SigtermOnceHeld;
    run.line.HoldAtSet(5);
    auto running = std::async(std::launch::async, [&] { return run.Run(c.withScreen); });
    // A guard, not a timing: a run that joins the thread would wait for the driver for ever.
    if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      run.line.LetGo();
      ADD_FAILURE() << "the run waited for the held thread";
      running.wait();
      continue;
    }
    RunOutcome outcome = running.get();
    EXPECT_EQ(outcome.exitStatus, c.status);
    EXPECT_TRUE(outcome.timingThreadHeld);
    EXPECT_TRUE(Has(run.err, "tocsa.com: the line on COM1 did not answer within 50 ms of the "
                             "stop (its driver holds the last write)"))
        << run.err;
    EXPECT_EQ(run.givenBack, c.withScreen ? 1 : 0);
    EXPECT_EQ(run.outputWrites, c.withScreen ? 0 : 1);
    if (!c.withScreen) {
      EXPECT_TRUE(Has(run.out, "final_write=skipped")) << run.out;
    }
    EXPECT_TRUE(run.line.WaitUntilLoopOff());
    EXPECT_TRUE(run.line.watchInterrupted());
    // The driver lets go at last: the thread ends, and only now may the engine go (with the
    // outcome, which joins the thread).
    run.line.LetGo();
  }
}

}  // namespace
}  // namespace pyx::generator
