#include "platform/terminal/terminal.h"

namespace pyx {

Terminal::Terminal() = default;
Terminal::~Terminal() = default;
void Terminal::Show(const ScreenBuffer&, const CursorState&) {}
std::optional<PcKey> Terminal::Read(bool) { return std::nullopt; }
void Terminal::Restore() {}
void Terminal::ReleaseForHandOver() {}

}  // namespace pyx
