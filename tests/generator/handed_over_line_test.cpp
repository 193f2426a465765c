// The line pyx hands over: the generator takes up the descriptor left open across execv and
// drives the wave on it, and never opens the device again (an open would raise DTR and RTS).

#include <gtest/gtest.h>
#include <termios.h>

#include <map>
#include <memory>

#include "engine_rig.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_tty_calls.h"
#include "platform/serial/serial_lines.h"

namespace pyx::generator {
namespace {

using Kind = FakeTtyCalls::Kind;
constexpr char kAdapter[] = "/dev/pyx-fake-adapter";

TEST(HandedOverLine, TheWaveGoesOutOnTheDescriptorPyxLeftOpen) {
  FakeTtyCalls tty;
  // As pyx left it: DTR and RTS up from its own open, the descriptor still open.
  tty.AddDevice(kAdapter, CLOCAL | CREAD | CS8 | B9600, ModemWordWith(0, true, true));
  const int fd = tty.OpenedBefore(kAdapter);
  auto variables = std::make_shared<std::map<std::string, std::string>>(
      std::map<std::string, std::string>{{"PYX_LINE_FD_COM1", std::to_string(fd)}});
  const ComBindings bindings{{ComSlot{ComSlot::Kind::Device, kAdapter, 0x3F8}, ComSlot{},
                              ComSlot{}, ComSlot{}}};
  FakeClock traceClock;
  SerialLines lines(bindings, traceClock, std::nullopt,
                    SerialLineOptions{Environment::Over(variables), &tty});
  ModemLine& line = lines.LineAt(0x3FC);

  test::EngineRig rig(line, 1000, 500);
  rig.RunUntil(2 * kNanosPerMilli + 4200 * kNanosPerMicro);

  EXPECT_EQ(tty.CountOf(Kind::Open), 0u);
  std::vector<int> levels;
  for (const FakeTtyCalls::Call& call : tty.calls()) {
    if (call.kind == Kind::SetModemWord) {
      EXPECT_EQ(call.fd, fd);
      EXPECT_TRUE(ModemWordDtr(call.word));
      levels.push_back(ModemWordRts(call.word));
    }
  }
  // Six edges from +12 V, then -12 V for Esc.
  EXPECT_EQ(levels, (std::vector<int>{1, 0, 1, 0, 1, 0, 0}));
  EXPECT_TRUE(tty.IsOpen(fd));
  EXPECT_TRUE(rig.engine.failure().empty()) << rig.engine.failure();
}

}  // namespace
}  // namespace pyx::generator
