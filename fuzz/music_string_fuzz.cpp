// The music-string reader: any text either raises code 5 and nothing else, or gives one note a
// note letter, each a pitch of the table and a length the tempo and length allow, and leaves
// octave, length and tempo in their ranges. Letters count in either case, and a string read in
// two pieces, the state carried over, gives what it gives in one.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sound_cues/music_string.h"
#include "fuzz_check.h"
#include "platform/services/error_code.h"

namespace {

using pyx::MusicState;
using pyx::Note;

struct Reading {
  std::optional<std::vector<Note>> notes;  // nullopt: code 5 was raised
  MusicState state;
};

bool InRange(const MusicState& state) {
  return state.octave >= 0 && state.octave <= 6 && state.length >= 1 && state.length <= 64 &&
         state.tempo >= 32 && state.tempo <= 255;
}

bool SameState(const MusicState& a, const MusicState& b) {
  return a.octave == b.octave && a.length == b.length && a.tempo == b.tempo;
}

bool IsNoteLetter(char c) { return (c >= 'A' && c <= 'G') || (c >= 'a' && c <= 'g'); }

bool IsTablePitch(int hz) {
  for (char letter : std::string("CDEFGAB"))
    for (int octave = 0; octave <= 6; ++octave)
      if (pyx::NoteFrequency(letter, octave) == hz) return true;
  return false;
}

Reading Read(const std::string& music, MusicState state) {
  Reading reading;
  try {
    reading.notes = pyx::ReadMusicString(music, state);
  } catch (const pyx::ErrorCode& failure) {
    FUZZ_CHECK(failure.code() == pyx::error::kIllegalFunctionCall);
  }
  // Anything else thrown escapes and ends the run as a crash.
  reading.state = state;
  FUZZ_CHECK(InRange(reading.state));
  if (reading.notes) {
    size_t letters = 0;
    for (char c : music) letters += IsNoteLetter(c) ? 1 : 0;
    FUZZ_CHECK(reading.notes->size() == letters);
    for (const Note& note : *reading.notes) {
      FUZZ_CHECK(IsTablePitch(note.frequencyHz));
      // A note lasts 96000 / (tempo x length) units: 5 to 3000; 7/8 of it sounds, at least one.
      FUZZ_CHECK(note.soundUnits >= 1 && note.soundUnits <= 2625);
      FUZZ_CHECK(note.silenceUnits >= 0 && note.silenceUnits <= 375);
      FUZZ_CHECK(note.silenceUnits <= note.soundUnits);
      FUZZ_CHECK(note.soundUnits + note.silenceUnits <= 3000);
    }
  }
  return reading;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  MusicState start;
  if (input.ConsumeBool()) {
    start.octave = input.ConsumeIntegralInRange(0, 6);
    start.length = input.ConsumeIntegralInRange(1, 64);
    start.tempo = input.ConsumeIntegralInRange(32, 255);
  }
  const size_t cut = input.ConsumeIntegral<size_t>();
  const std::string music = input.ConsumeRemainingBytesAsString();

  const Reading whole = Read(music, start);

  const Reading upper = Read(Upper(music), start);
  FUZZ_CHECK(upper.notes == whole.notes);
  if (whole.notes) FUZZ_CHECK(SameState(upper.state, whole.state));

  const size_t at = music.empty() ? 0 : cut % (music.size() + 1);
  const Reading first = Read(music.substr(0, at), start);
  if (first.notes) {
    const Reading second = Read(music.substr(at), first.state);
    if (second.notes) {
      FUZZ_CHECK(whole.notes.has_value());
      std::vector<Note> both = *first.notes;
      both.insert(both.end(), second.notes->begin(), second.notes->end());
      FUZZ_CHECK(both == *whole.notes);
      FUZZ_CHECK(SameState(second.state, whole.state));
    }
  }
  return 0;
}
