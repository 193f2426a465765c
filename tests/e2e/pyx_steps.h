#pragma once
// The ways into pyx's screens in a pseudo-terminal, each waiting until the screen is there,
// for the end-to-end tests of signals, resizes and faults. COM1 is a simulated line.

#include <string>
#include <vector>

#include "support/menu_pictures.h"
#include "support/pty_session.h"
#include "support/temp_folder.h"

namespace pyx::test {

inline constexpr const char* kAltD = "\x1b" "d";
inline constexpr const char* kAltW = "\x1b" "w";
inline constexpr const char* kAltC = "\x1b" "c";
inline constexpr const char* kAltE = "\x1b" "e";
inline constexpr const char* kEscKey = "\x1b";  // send it by itself
inline constexpr const char* kRightKey = "\x1b[C";
inline constexpr const char* kLeftKey = "\x1b[D";

// The parameter file of t1 1000, t2 500 on COM1 at 3F8.
inline const std::string kFile1000And500OnCom1("\xFC\x03\xE8\x03\x00\x00\xF4\x01\x00\x00", 10);

// A file's bytes as they are; empty when it cannot be read.
std::string FileBytes(const std::string& path);

// A folder with a trace path and, when asked, the real tocsa.com where pyx looks for it.
struct PyxFolder {
  TempFolder folder;
  std::string trace() const { return folder / "trace.vcd"; }
  // pyx on COM1 as a simulated line, traced, silent, in the folder.
  PtyOptions Options() const;
  // The real tocsa.com, executable, in the folder; false when it could not be copied.
  bool CopyTocsaCom() const;
};

// Each from the main screen as pyx starts, ending when the named screen is all there.
::testing::AssertionResult MainScreenUp(PtySession& pyx);
::testing::AssertionResult OpenDescribePullDown(PtySession& pyx);
::testing::AssertionResult OpenLogoWindow(PtySession& pyx);
::testing::AssertionResult OpenWorkoutPrompt(PtySession& pyx, const char* port = "1");
::testing::AssertionResult StartWorkout(PtySession& pyx, const std::string& trace);
::testing::AssertionResult ShowPortReport(PtySession& pyx);
::testing::AssertionResult OpenForm(PtySession& pyx);
// t1 1000, t2 500, the port (1 unless said), Y: up to "Press any key when ready....".
::testing::AssertionResult DescribeUpToKeyPrompt(PtySession& pyx, const char* port = "1",
                                                 const char* t1 = "1000", const char* t2 = "500");
// And a key: the generator screen with "Press any key or Esc".
::testing::AssertionResult ShowGeneratorScreen(PtySession& pyx, const char* port = "1");
// And a key: tocsa.com running in pyx's place, some edges made.
::testing::AssertionResult HandOverToGenerator(PtySession& pyx, const char* port = "1");

// The cursor at (row, column), for a field that has opened.
::testing::AssertionResult CursorAt(PtySession& pyx, int row, int column);
// The RTS changes of COM1 in the trace so far; 0 when it cannot be read yet.
size_t RtsChanges(const std::string& tracePath);
// The number on the generator's status block after "Edges:".
uint64_t EdgesShown(const PtySession& session);
// The generator's missed edges on its status block (row 23).
uint64_t MissedEdgesShown(const PtySession& session);

// The terminal shows the menu's picture of the view, every cell; waits until it does.
::testing::AssertionResult ShowsMenuView(PtySession& pyx, const MenuView& view);

// Every cell as shown, for comparing a whole screen before and after.
struct ScreenPicture {
  std::vector<ScreenCell> cells;
  bool operator==(const ScreenPicture& other) const;
};
ScreenPicture Picture(const PtySession& session);
// The first differing cell, for a report; empty when the same.
std::string Difference(const ScreenPicture& shown, const ScreenPicture& wanted);

}  // namespace pyx::test
