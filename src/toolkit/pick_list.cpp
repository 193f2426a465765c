/*
 * Runs a pull-down list: it paints the items, highlights one and waits for keys until the user
 * picks, cancels or leaves sideways. countOrChoice comes in as the item count and goes out as the
 * answer, so the count is copied first. Items are numbered from 1 to at most 10, which leaves 0,
 * -11 and 11 free for Esc, Left and Right.
 */
#include "toolkit/pick_list.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "platform/pc/pc_colours.h"
#include "platform/services/error_code.h"
#include "platform/services/keys.h"

namespace pyx {
namespace {

constexpr int16_t kSubscriptOutOfRange = 9;
constexpr int kMostItems = 10;
// One short note: F in octave 3 is 699 Hz, and 96000 / (200 * 30) gives 16 units, 14 of sound and
// 2 of silence.
constexpr std::string_view kMoveTune = "o3 l30 t200 f";
constexpr int kRefusedKeyHz = 800;
constexpr int kRefusedKeyTicks = 1;

void WriteItem(Console& console, int row, int column, std::string_view item, int background) {
  console.Colour(colour::Black, background);
  console.Locate(row, column);
  console.Print(item);
}

// The key as the hot characters are compared: a to z turned to upper case. Extended keys have
// no character and so never match.
std::optional<char> HotCharacterOf(PcKey key) {
  if (key.extended()) return std::nullopt;
  const auto c = static_cast<char>(key.character);
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

void PickFromList(Context& context, int topRow, int leftColumn,
                  std::span<const std::string_view> menuItems, int skipCount, int& countOrChoice) {
  const int count = countOrChoice;
  // Checked before the copy, which would otherwise run past the table or the fixed array. The run
  // may end on the last entry: in a table of 11, 2 items after 9 are accepted, 2 after 10 are not.
  if (count < 1 || count > kMostItems || skipCount < 0 ||
      skipCount + count > static_cast<int>(menuItems.size())) {
    throw ErrorCode(kSubscriptOutOfRange, "pull-down list of " + std::to_string(count) +
                                              " items after " + std::to_string(skipCount));
  }
  Console& console = context.console;
  std::array<std::string_view, kMostItems> items{};
  std::copy_n(menuItems.begin() + skipCount, count, items.begin());
  const int column = leftColumn + 1;
  const auto rowOf = [&](int item) { return topRow + item; };
  const auto itemText = [&](int item) { return items[item - 1]; };

  int selected = 1;
  for (int item = 1; item <= count; ++item) {
    console.Locate(std::nullopt, std::nullopt, 0);
    WriteItem(console, rowOf(item), column, itemText(item), colour::LightGrey);
  }
  for (;;) {
    WriteItem(console, rowOf(selected), column, itemText(selected), colour::LightGreen);
    const PcKey key = context.keyboard.WaitForKey();

    if (const std::optional<char> hot = HotCharacterOf(key)) {
      for (int item = 1; item <= count; ++item) {
        const std::string_view text = itemText(item);
        // The hot character is the second one, after the leading blank, and must be upper case to
        // match. If two items share it, the first wins.
        if (text.size() > 1 && text[1] == *hot) {
          countOrChoice = item;
          return;
        }
      }
    }
    if (key == PcKey::Extended(key::Up) || key == PcKey::Extended(key::Down)) {
      context.sound.PlayTune(kMoveTune);
      // The old item loses its highlight before selected changes; the next pass highlights the new
      // one.
      WriteItem(console, rowOf(selected), column, itemText(selected), colour::LightGrey);
      // The selection wraps at both ends: with 4 items, Up from 1 goes to 4 and Down from 4 to 1.
      if (key == PcKey::Extended(key::Up)) selected = selected == 1 ? count : selected - 1;
      else selected = selected == count ? 1 : selected + 1;
    } else if (key == PcKey::Extended(key::Left)) {
      countOrChoice = kPickedLeft;
      return;
    } else if (key == PcKey::Extended(key::Right)) {
      countOrChoice = kPickedRight;
      return;
    } else if (key == PcKey::Char(key::Esc)) {
      countOrChoice = kPickedEsc;
      return;
    } else if (key == PcKey::Char(key::Enter)) {
      countOrChoice = selected;
      return;
    } else {
      // Characters that match no item end up here too; the selection stays where it was.
      context.sound.Tone(kRefusedKeyHz, kRefusedKeyTicks);
    }
  }
}

}  // namespace pyx
