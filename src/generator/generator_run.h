#pragma once
// One run of tocsa.com, with the screen or without it: the watch on the inputs and the
// internal loop taken up, the measuring thread, the engine on its timing thread and the trace
// on a thread of its own started, then the front (the screen loop, or the headless loop and its
// summary), then the stop, the last changes into the trace, the trace completed, the terminal
// given back and what happened said on stderr, and the internal loop switched off; each of
// these here and nowhere else. It is given every piece it runs on: the program's main gives the
// real ones, the tests fakes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "generator/edge_clock.h"
#include "generator/generator_options.h"
#include "generator/parameter_file_reader.h"
#include "generator/timing_host.h"
#include "platform/pc/display.h"
#include "platform/serial/line_trace.h"
#include "platform/services/modem_line.h"
#include "platform/services/key_input.h"

namespace pyx::generator {

// The terminal the screen is drawn on and the keys come from.
struct RunScreen {
  Display& display;
  KeyInput& keys;
  // Gives the terminal back to the shell; the run calls it once, before it says anything.
  std::function<void()> giveBack;
};

// The program's standard output and error.
struct RunStreams {
  // Writes all of text: 0, or the errno of the failure.
  std::function<int(const std::string& text)> writeOutput;
  // Writes all of text (one line or more, each with its newline).
  std::function<void(const std::string& text)> writeError;
};

struct RunPieces {
  ModemLine& line;  // the line of the parameters' port, taken up
  LineTrace& trace;
  std::optional<std::string> tracePath;  // where the trace goes, as its messages name it
  EdgeClock& engineClock;  // the timing thread's
  EdgeClock& loopClock;    // the front's, on the thread that calls RunGenerator
  TimingHost& host;        // starts the timing thread, too
  // The screen's terminal; none for a run without the screen.
  RunScreen* screen = nullptr;
  // Without the screen: waits up to timeoutNs for a stopping signal (StopSignals::Wait).
  std::function<std::optional<int>(int64_t timeoutNs)> waitForSignal;
  RunStreams streams;
  int64_t clockResolutionNs = 1;  // of the clock that stamps the inputs' changes (--measure)
};

// The engine, its ring and its timing thread.
struct RunningEngine;

struct RunOutcome {
  RunOutcome();
  explicit RunOutcome(int status);
  RunOutcome(RunOutcome&&) noexcept;
  RunOutcome& operator=(RunOutcome&&) noexcept;
  ~RunOutcome();

  // 0 after Esc or the run's limit; 1: the line failed or did not answer the stop; 2: it could
  // not start (the watch, the internal loop); 3: the trace lost changes; 4: the summary could
  // not be written; 128 + n: ended by signal n.
  int exitStatus = 0;
  // Set when the line's driver still held the timing thread after the stop gave up on it:
  // the engine, the ring and the thread that is still inside them. Unwinding them would free
  // what the thread runs on, and joining would wait for the driver: the program ends with
  // _exit holding them. Destroying it joins the thread (a test does once it lets the line go).
  std::unique_ptr<RunningEngine> timingThreadHeld;
};

// Runs the pulse train of parameters as options say, on the screen when pieces give one.
// Everything the run has to say is said on pieces.streams by the time it returns; an
// exception (out of memory, an internal error) leaves the line at -12 V and the internal loop
// off, and is the caller's to say.
RunOutcome RunGenerator(const RunPieces& pieces, const GeneratorParameters& parameters,
                        const GeneratorOptions& options);

// What the generator says when the line of COM<port> cannot be used, without its name: the
// failure's detail and what to check.
std::string LineRefusal(int port, const std::string& detail);

}  // namespace pyx::generator
