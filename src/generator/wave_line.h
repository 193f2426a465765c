#pragma once
// Which of the line's two outputs carries the pulse train (--line), and the one place that says
// what both outputs are at each level of the wave: every write of a level goes through here.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

namespace pyx::generator {

enum class WaveLine : uint8_t {
  Rts,   // RTS carries the wave, DTR held on
  Dtr,   // DTR carries it, RTS held on
  Pair,  // RTS carries it and DTR its inverse: a load between the two sees twice the swing
};

struct OutputLevels {
  bool dtr;
  bool rts;
  bool operator==(const OutputLevels&) const = default;
};

// high: the wave at +12 V. Both outputs come from one call, for the one write of an edge.
constexpr OutputLevels LevelsOf(WaveLine line, bool high) {
  switch (line) {
    case WaveLine::Dtr: return {high, true};
    case WaveLine::Pair: return {!high, high};
    case WaveLine::Rts: break;
  }
  return {true, high};
}

// The names as --line takes them and the summary gives them back.
constexpr std::string_view kWaveLineNames[] = {"rts", "dtr", "pair"};

constexpr std::string_view WaveLineName(WaveLine line) {
  return kWaveLineNames[static_cast<uint8_t>(line)];
}

constexpr std::optional<WaveLine> WaveLineNamed(std::string_view name) {
  for (size_t i = 0; i < std::size(kWaveLineNames); ++i)
    if (kWaveLineNames[i] == name) return static_cast<WaveLine>(i);
  return std::nullopt;
}

}  // namespace pyx::generator
