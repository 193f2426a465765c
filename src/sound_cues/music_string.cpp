/*
 * Turns a music string into notes timed in speaker units. The reader takes one command letter at a
 * time: O, L and T change the state, and a note letter turns the state as it then stands into a
 * frequency, a sound length and a silence. The state belongs to the caller, so settings made
 * before an error stay in force.
 */
#include "sound_cues/music_string.h"

#include <string>

#include "platform/services/error_code.h"

namespace pyx {
namespace {

int Octave6Frequency(char letter) {
  switch (letter) {
    case 'C': return 4186;
    case 'D': return 4699;
    case 'E': return 5274;
    case 'F': return 5588;
    case 'G': return 6272;
    case 'A': return 7040;
    case 'B': return 7902;
  }
  return 0;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The digits after a command letter, blanks skipped before them.
int ReadValue(std::string_view music, size_t& at, char command) {
  while (at < music.size() && music[at] == ' ') ++at;
  if (at >= music.size() || music[at] < '0' || music[at] > '9') {
    throw ErrorCode(error::kIllegalFunctionCall,
                    std::string("music string: ") + command + " without a number");
  }
  long value = 0;
  while (at < music.size() && music[at] >= '0' && music[at] <= '9') {
    value = value * 10 + (music[at] - '0');
    if (value > 100000) value = 100000;  // far out of every range; keeps it from overflowing
    ++at;
  }
  return static_cast<int>(value);
}

}  // namespace

// Each octave below 6 halves the frequency: A in octave 4 has shift 2, and (7040 + 2) >> 2 gives
// 1760 Hz.
int NoteFrequency(char letter, int octave) {
  const int shift = 6 - octave;
  const int base = Octave6Frequency(letter);
  // Octave 6 needs no rounding, and the shift by shift - 1 below would be negative, which is
  // undefined.
  if (shift == 0) return base;
  // Divided by 2^shift and rounded to the nearest hertz, a half rounded up.
  return (base + (1 << (shift - 1))) >> shift;
}

std::vector<Note> ReadMusicString(std::string_view music, MusicState& state) {
  std::vector<Note> notes;
  size_t at = 0;
  while (at < music.size()) {
    const char c = Upper(music[at++]);
    if (c == ' ') continue;
    switch (c) {
      case 'O': {
        int value = ReadValue(music, at, c);
        RequireRange(value, 0, 6, "music octave");
        state.octave = value;
        break;
      }
      case 'L': {
        int value = ReadValue(music, at, c);
        RequireRange(value, 1, 64, "music length");
        state.length = value;
        break;
      }
      case 'T': {
        int value = ReadValue(music, at, c);
        RequireRange(value, 32, 255, "music tempo");
        state.tempo = value;
        break;
      }
      case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': {
        // At tempo 120 and length 4 this is 200 units: 175 of sound and 25 of silence. At tempo
        // 255 and length 64 it is 5 units: 4 of sound and, by integer division, no silence.
        const int units = 96000 / (state.tempo * state.length);
        int sound = 7 * units / 8;
        if (sound < 1) sound = 1;
        notes.push_back(Note{NoteFrequency(c, state.octave), sound, units / 8});
        break;
      }
      default:
        // at has already moved on, so at - 1 is the offending character, in the case it was typed.
        throw ErrorCode(error::kIllegalFunctionCall,
                        std::string("music string: unknown command '") + music[at - 1] + "'");
    }
  }
  return notes;
}

}  // namespace pyx
