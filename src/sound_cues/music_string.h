#pragma once
// The music-string reader: O (octave), L (length), T (tempo) and the notes A to G.

#include <string_view>
#include <vector>

namespace pyx {

// One speaker unit, the time base of every note: 2.5746 ms.
inline constexpr long long kSpeakerUnitNs = 2'574'600;
// A clock tick of the PC timer lasts 22 units (56.6 ms).
inline constexpr int kUnitsPerTick = 22;

struct MusicState {
  int octave = 4;   // 0-6
  int length = 4;   // 1-64: 1/n of a whole note
  int tempo = 120;  // 32-255 quarter notes a minute
};

struct Note {
  int frequencyHz;
  int soundUnits;
  int silenceUnits;
  bool operator==(const Note&) const = default;
};

// Reads the string from left to right, blanks skipped, letters in either case, and returns its
// notes; the state carries octave, length and tempo in and out. Raises code 5 for a value out of
// range, a missing value or any other character.
std::vector<Note> ReadMusicString(std::string_view music, MusicState& state);

// The frequency of a note letter (A-G, upper case) in an octave 0-6.
int NoteFrequency(char letter, int octave);

}  // namespace pyx
