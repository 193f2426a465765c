#include "generator/status_block.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pulse_train/generator_screen.h"
#include "platform/pc/code_page.h"
#include "platform/pc/pc_colours.h"
#include "platform/pc/screen_buffer.h"
#include "toolkit/number_text.h"

namespace pyx::generator {
namespace {

constexpr int kFirstRow = 19, kWarningRow = 24, kRightsRow = 25;
constexpr int kMiddleColumn = 27, kRightColumn = 53;
constexpr int kTimingColumn = 35;  // after the longest duty cycle

// Tenths below 100 µs, where the engine's errors are; whole microseconds up to 100 ms; seconds
// beyond, for a host that stalled.
std::string Micros(int64_t ns) {
  if (ns < 0) return "-" + Micros(-ns);
  if (ns < 100 * kNanosPerMicro) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f µs", static_cast<double>(ns) / kNanosPerMicro);
    return text;
  }
  if (ns < 100 * kNanosPerMilli) {
    return WithCommas(static_cast<uint64_t>((ns + kNanosPerMicro / 2) / kNanosPerMicro)) + " µs";
  }
  const int64_t millis = (ns + kNanosPerMilli / 2) / kNanosPerMilli;
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis % 1000));
  return WithCommas(static_cast<uint64_t>(millis / 1000)) + fraction + " s";
}

std::string Frequency(const EngineStatus& engine) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g Hz",
                1e6 / static_cast<double>(engine.t1Us + engine.t2Us));
  return text;
}

std::string DutyCycle(const EngineStatus& engine) {
  const uint64_t high = engine.reversed ? engine.t2Us : engine.t1Us;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %% at +12 V",
                100.0 * static_cast<double>(high) / static_cast<double>(engine.t1Us + engine.t2Us));
  return text;
}

std::string EdgeErrors(const Percentiles& lastSecond) {
  if (lastSecond.count == 0) return "no edges";
  return "median " + Micros(lastSecond.p50) + ", p99 " + Micros(lastSecond.p99) + ", max " +
         Micros(lastSecond.max);
}

std::string Timing(const EngineStatus& engine) {
  return std::string(engine.realTime ? "real-time" : "ordinary scheduling") + ", margin " +
         Micros(engine.marginNs);
}

// What the system gave the timing thread, so that a user who sees late edges knows why.
std::string Cpus(const EngineStatus& engine) {
  return std::to_string(engine.usableCpus) + (engine.spinCapped ? ", spins ≤ 50 % of it" : "");
}

// Empty while the line keeps up with the shorter half period. When it does not, every write
// changes the level as fast as the line allows, and the wave is not the one asked for.
std::string Warning(const EngineStatus& engine) {
  if (!engine.lineCannotFollow) return {};
  const bool t1Shorter = engine.t1Us <= engine.t2Us;
  const uint64_t shortestUs = t1Shorter ? engine.t1Us : engine.t2Us;
  return "The line cannot follow: " + Micros(engine.medianWriteNs) + " per change, longer than " +
         (t1Shorter ? "t1" : "t2") + " (" + WithCommas(shortestUs) + " µs)";
}

struct Field {
  int row;
  int column;
  const char* label;
  std::string value;
};

// A label and its value, the next one two columns after it.
struct FlowingField {
  std::string label;
  std::string value;
};

std::string UpperCase(const char* name) {
  std::string text = name;
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

std::string DelayText(const std::optional<int64_t>& ns) { return ns ? Micros(*ns) : "-"; }

// What has come back on the measured input: its polarity, the edges back and lost, the
// delays' medians after a rising and a falling edge, and the resolution.
std::vector<FlowingField> MeasurementFields(const EchoFigures& figures) {
  const std::string input = UpperCase(NameOf(figures.input)) + ": ";
  if (figures.back() == 0)
    return {{input, "none came back"}, {"Lost: ", WithCommas(figures.lost())}};
  return {{input, PolarityName(figures.polarity)},
          {"Back: ", WithCommas(figures.back())},
          {"Lost: ", WithCommas(figures.lost())},
          {"Delay ↑", DelayText(figures.rises.p50Ns)},
          {"↓", DelayText(figures.falls.p50Ns)},
          {"±", DelayText(figures.resolutionNs)}};
}

void Put(Console& console, int row, int column, const std::string& utf8, int foreground,
         int background) {
  std::string text = PcText(utf8);
  text.resize(std::min<size_t>(text.size(), kScreenColumns + 1 - column));
  console.Locate(row, column);
  console.Colour(foreground, background);
  console.Print(text);
}

}  // namespace

void DrawTocsaScreen(Console& console, const GeneratorView& view) {
  DrawGeneratorScreen(console, PulseDescription{static_cast<double>(view.engine.t1Us),
                                                static_cast<double>(view.engine.t2Us),
                                                view.port});
  DrawStatusBlock(console, view);
}

void DrawStatusBlock(Console& console, const GeneratorView& view) {
  const EngineStatus& engine = view.engine;
  const Field fields[] = {
      {19, 1, "Generator: ", engine.paused ? "Paused" : "Running"},
      {19, kMiddleColumn, "Signal: ", engine.reversed ? "Reversed" : "Normal"},
      {19, kRightColumn, "Edges: ", WithCommas(engine.edges)},
      {20, 1, "t1= ", WithCommas(engine.t1Us) + " µs"},
      {20, kMiddleColumn, "t2= ", WithCommas(engine.t2Us) + " µs"},
      {20, kRightColumn, "Frequency= ", Frequency(engine)},
      {21, 1, "Duty cycle= ", DutyCycle(engine)},
      {21, kTimingColumn, "Timing: ", Timing(engine)},
      {22, 1, "Edge error, last second: ", EdgeErrors(view.lastSecond)},
      {23, 1, "Late edges (over 10 µs): ", WithCommas(view.lateEdges)},
      {23, kRightColumn, "Missed edges: ", WithCommas(engine.missed)},
      {kRightsRow, 1, "Real-time: ", engine.realTimeAllowed ? "allowed" : "refused"},
      {kRightsRow, kMiddleColumn, "Memory: ", engine.memoryLocked ? "locked" : "not locked"},
      {kRightsRow, kRightColumn, "CPUs: ", Cpus(engine)},
  };
  for (int row = kFirstRow; row <= kRightsRow; ++row)
    Put(console, row, 1, std::string(kScreenColumns, ' '), colour::White, colour::Blue);
  for (const Field& field : fields) {
    Put(console, field.row, field.column, field.label, colour::White, colour::Blue);
    Put(console, field.row, console.CursorColumn(), field.value, colour::LightGrey, colour::Blue);
  }
  if (view.measurement) {
    int column = 1;
    for (const FlowingField& field : MeasurementFields(*view.measurement)) {
      for (const auto& [text, foreground] :
           {std::pair{field.label, colour::White}, std::pair{field.value, colour::LightGrey}}) {
        if (column > kScreenColumns) break;
        Put(console, kWarningRow, column, text, foreground, colour::Blue);
        column += static_cast<int>(PcText(text).size());
      }
      column += 2;
    }
  }
  const std::string warning = Warning(engine);
  if (!warning.empty()) Put(console, kWarningRow, 1, warning, colour::Black, colour::Red);
  // At the row's right end, over the end of a warning if there is one: both stay readable.
  if (view.traceChangesLost > 0) {
    const std::string lost = " Trace incomplete: " + WithCommas(view.traceChangesLost) + " changes lost ";
    Put(console, kWarningRow, kScreenColumns + 1 - static_cast<int>(lost.size()), lost,
        colour::Black, colour::Red);
  }
  console.Colour(colour::LightGrey, colour::Blue);
  console.Locate(kScreenRows, 1, 0);
}

}  // namespace pyx::generator
