/*
 * Turns a PC character code into one that a terminal outside UTF-8 can show, by a lookup in a
 * table of 256 glyphs built at compile time. Printable ASCII is filled in first, then the
 * hand-written entries are laid over it, and what neither covers keeps the default glyph.
 * ScreenRenderer asks for a glyph per cell it draws when not in Unicode mode, and lineDrawing
 * tells it whether to look the character up through curses or write it as it is.
 */
#include "platform/terminal/narrow_glyphs.h"

#include <array>

namespace pyx {
namespace {

// One hand-written mapping. The code is a uint8_t, so as an index it cannot run past the 256
// glyphs.
struct Entry {
  uint8_t code;
  bool lineDrawing;
  // Means nothing without lineDrawing: 177 and 132 both carry 'a', but the first is the shade and
  // the second the plain letter.
  char character;
};

// Names for the lineDrawing flag, so that each row below shows which of the two meanings its
// character has.
constexpr bool kLine = true, kAscii = false;

// The double and mixed frames have no line-drawing keys of their own; they take the single
// line of the same shape.
constexpr Entry kEntries[] = {
    // Frames: single, then double and mixed, by shape.
    {179, kLine, 'x'}, {186, kLine, 'x'},
    {196, kLine, 'q'}, {205, kLine, 'q'},
    {218, kLine, 'l'}, {201, kLine, 'l'}, {213, kLine, 'l'}, {214, kLine, 'l'},
    {191, kLine, 'k'}, {187, kLine, 'k'}, {184, kLine, 'k'}, {183, kLine, 'k'},
    {192, kLine, 'm'}, {200, kLine, 'm'}, {212, kLine, 'm'}, {211, kLine, 'm'},
    {217, kLine, 'j'}, {188, kLine, 'j'}, {190, kLine, 'j'}, {189, kLine, 'j'},
    {195, kLine, 't'}, {204, kLine, 't'}, {198, kLine, 't'}, {199, kLine, 't'},
    {180, kLine, 'u'}, {185, kLine, 'u'}, {181, kLine, 'u'}, {182, kLine, 'u'},
    {194, kLine, 'w'}, {203, kLine, 'w'}, {209, kLine, 'w'}, {210, kLine, 'w'},
    {193, kLine, 'v'}, {202, kLine, 'v'}, {207, kLine, 'v'}, {208, kLine, 'v'},
    {197, kLine, 'n'}, {206, kLine, 'n'}, {216, kLine, 'n'}, {215, kLine, 'n'},
    // Shades and blocks.
    {176, kLine, 'a'}, {177, kLine, 'a'}, {178, kLine, 'a'},
    {219, kLine, '0'}, {220, kLine, '0'}, {221, kLine, '0'}, {222, kLine, '0'}, {223, kLine, '0'},
    {254, kLine, '0'},
    // Arrows and triangles.
    {16, kLine, '+'}, {26, kLine, '+'}, {17, kLine, ','}, {27, kLine, ','},
    {24, kLine, '-'}, {30, kLine, '-'}, {25, kLine, '.'}, {31, kLine, '.'},
    // Symbols the line-drawing set has.
    {4, kLine, '`'}, {7, kLine, '~'}, {249, kLine, '~'}, {250, kLine, '~'}, {248, kLine, 'f'},
    {241, kLine, 'g'}, {243, kLine, 'y'}, {242, kLine, 'z'}, {227, kLine, '{'}, {156, kLine, '}'},
    // Letters with accents as their base letters.
    {128, kAscii, 'C'}, {129, kAscii, 'u'}, {130, kAscii, 'e'}, {131, kAscii, 'a'},
    {132, kAscii, 'a'}, {133, kAscii, 'a'}, {134, kAscii, 'a'}, {135, kAscii, 'c'},
    {136, kAscii, 'e'}, {137, kAscii, 'e'}, {138, kAscii, 'e'}, {139, kAscii, 'i'},
    {140, kAscii, 'i'}, {141, kAscii, 'i'}, {142, kAscii, 'A'}, {143, kAscii, 'A'},
    {144, kAscii, 'E'}, {145, kAscii, 'a'}, {146, kAscii, 'A'}, {147, kAscii, 'o'},
    {148, kAscii, 'o'}, {149, kAscii, 'o'}, {150, kAscii, 'u'}, {151, kAscii, 'u'},
    {152, kAscii, 'I'}, {153, kAscii, 'O'}, {154, kAscii, 'U'}, {155, kAscii, 'c'},
    {157, kAscii, 'Y'}, {158, kAscii, 'S'}, {159, kAscii, 's'}, {160, kAscii, 'a'},
    {161, kAscii, 'i'}, {162, kAscii, 'o'}, {163, kAscii, 'u'}, {164, kAscii, 'n'},
    {165, kAscii, 'N'}, {166, kAscii, 'G'}, {167, kAscii, 'g'}, {168, kAscii, '?'},
    {173, kAscii, '!'}, {174, kAscii, '<'}, {175, kAscii, '>'}, {169, kAscii, '-'},
    {170, kAscii, '-'},
    // Other symbols as the ASCII character that reads most like them.
    {127, kAscii, '^'}, {240, kAscii, '='}, {230, kAscii, 'u'}, {224, kAscii, 'a'},
    {225, kAscii, 'B'}, {226, kAscii, 'G'}, {229, kAscii, 's'}, {231, kAscii, 't'},
    {235, kAscii, 'd'}, {237, kAscii, 'f'}, {238, kAscii, 'e'}, {239, kAscii, 'n'},
    {244, kAscii, '('}, {245, kAscii, ')'}, {246, kAscii, '/'}, {247, kAscii, '~'},
    {251, kAscii, 'v'}, {252, kAscii, 'n'}, {253, kAscii, '2'}, {255, kAscii, ' '},
    {0, kAscii, ' '}, {1, kAscii, 'o'}, {2, kAscii, 'o'}, {3, kAscii, '*'}, {5, kAscii, '*'},
    {6, kAscii, '*'}, {8, kAscii, 'o'}, {9, kAscii, 'o'}, {10, kAscii, 'o'}, {15, kAscii, '*'},
    {18, kAscii, '|'}, {19, kAscii, '!'}, {20, kAscii, 'P'}, {21, kAscii, 'S'},
    {22, kAscii, '-'}, {23, kAscii, '|'}, {28, kAscii, 'L'}, {29, kAscii, '-'},
};

// Codes that neither loop sets, such as 11 or 236, stay at NarrowGlyph's defaults and show as a
// plain '?'.
constexpr std::array<NarrowGlyph, 256> Table() {
  std::array<NarrowGlyph, 256> table{};
  for (int code = 32; code < 127; ++code) table[code] = {kAscii, static_cast<char>(code)};
  // Runs after the ASCII loop, so an entry for a code from 32 to 126 would replace the character
  // itself; of two entries for one code the later would win.
  for (const Entry& entry : kEntries) table[entry.code] = {entry.lineDrawing, entry.character};
  return table;
}

constexpr std::array<NarrowGlyph, 256> kTable = Table();

}  // namespace

// Needs no range check, as every uint8_t has a glyph: 205 gives line-drawing 'q', 65 gives plain
// 'A'.
NarrowGlyph NarrowGlyphFor(uint8_t pcCode) { return kTable[pcCode]; }

}  // namespace pyx
