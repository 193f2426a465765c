// The watched inputs in the trace: beside the outputs that cause them, at the times the watch
// gives, in a regular file and in a pipe; and a trace without them byte for byte as it was.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fakes/fake_clock.h"
#include "platform/serial/serial_lines.h"
#include "trace/vcd_writer.h"
#include "platform/services/port_addresses.h"
#include "support/fifo_reader.h"
#include "support/temp_folder.h"
#include "support/vcd_reader.h"

namespace pyx {
namespace {

using test::VcdChange;
using test::VcdFile;

constexpr int64_t kUs = kNanosPerMicro;

ComBindings SimOnCom1(const std::string& device) {
  ComBindings bindings;
  bindings.slots[0] = ComSlot{ComSlot::Kind::Sim, "", kStandardBaseAddresses[0], device};
  return bindings;
}

SerialLineOptions Watching(bool com1) {
  SerialLineOptions options{Environment::InMemory(), nullptr};
  options.watchedInputs[0] = com1;
  return options;
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Two pulses of RTS on a device that answers 120 µs later. The trace is drained after the
// second change of RTS and before the watch has reported the first answer, as a trace thread
// may; the answers still go in at their own times.
void RunTwoPulses(SerialLines& lines, FakeClock& clock) {
  ModemLine& line = lines.LineAt(ModemControlAddress(kStandardBaseAddresses[0]));
  std::unique_ptr<InputWatch> watch = line.WatchInputs();
  watch->Levels();
  line.Set(true, true);
  clock.Advance(1000 * kUs);
  line.Set(true, false);
  lines.DrainTrace();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(watch->WaitForChange());
  clock.Advance(kInputSettleNs);
  lines.DrainTrace();
  clock.Advance(1000 * kUs);
  lines.FinishTrace();
}

void ExpectBothSides(const VcdFile& trace) {
  for (const char* wire : {"com1.dtr", "com1.rts", "com1.cts", "com1.dsr", "com1.dcd", "com1.ri"})
    EXPECT_TRUE(trace.Has(wire)) << wire;
  EXPECT_EQ(trace.ChangesOf("com1.rts"),
            (std::vector<VcdChange>{{0, "com1.rts", "1"}, {1000, "com1.rts", "0"}}));
  EXPECT_EQ(trace.ChangesOf("com1.cts"), (std::vector<VcdChange>{{0, "com1.cts", "0"},
                                                                  {120, "com1.cts", "1"},
                                                                  {1120, "com1.cts", "0"}}));
  EXPECT_EQ(trace.ChangesOf("com1.dsr"), (std::vector<VcdChange>{{0, "com1.dsr", "0"}}));
  EXPECT_EQ(trace.ChangesOf("com1.ri"), (std::vector<VcdChange>{{0, "com1.ri", "0"}}));
}

TEST(InputTrace, AWatchedSlotsInputsAreWiresBesideItsOutputsInAFile) {
  test::TempFolder folder;
  const std::string path = folder / "trace.vcd";
  FakeClock clock;
  {
    SerialLines lines(SimOnCom1("cts=rts+120us"), clock, path, Watching(true));
    RunTwoPulses(lines, clock);
  }
  ExpectBothSides(test::ReadVcdFile(path));
}

TEST(InputTrace, AWatchedSlotsInputsAreDeclaredAtTheStartOfAPipe) {
  test::TempFolder folder;
  test::FifoReader reader(folder / "trace.fifo");
  FakeClock clock;
  {
    SerialLines lines(SimOnCom1("cts=rts+120us"), clock, reader.path(), Watching(true));
    RunTwoPulses(lines, clock);
  }
  ASSERT_TRUE(reader.ReadToEnd());
  ExpectBothSides(test::ParseVcd(reader.text()));
}

// A run that watches nothing writes what it always wrote, to the byte: the room for each slot
// 96 bytes, two wires a slot, changes written at each drain. The date line differs from run
// to run and is left out.
std::string WithoutDate(const std::string& trace) { return trace.substr(trace.find(" $end\n")); }

std::string Padded(const std::string& text) {
  return text + std::string(95 - text.size(), ' ') + "\n";
}

TEST(InputTrace, ATraceWithoutWatchedInputsIsAsItWas) {
  const std::string comment =
      " $end\n$comment DTR and RTS of each COM slot driven in this run: 1 asserted (+12 V), 0 "
      "negated (-12 V) $end\n$timescale 1 us $end\n";
  const std::string com1 =
      "$scope module com1 $end\n$var wire 1 d1 dtr $end\n$var wire 1 r1 rts $end\n$upscope $end";
  const std::string body = "#0\n1d1\n1r1\n#1000\n0r1\n#2000\n";
  const std::string file = comment + Padded(com1) + Padded("") + Padded("") + Padded("") +
                           "$enddefinitions $end\n" + body;
  const std::string pipe = comment + com1 + "\n$enddefinitions $end\n" + body;
  for (const bool watchedElsewhere : {false, true}) {
    SCOPED_TRACE(watchedElsewhere ? "another slot is named watched" : "nothing watched");
    test::TempFolder folder;
    test::FifoReader reader(folder / "trace.fifo");
    for (const std::string& path : {std::string(folder / "trace.vcd"), reader.path()}) {
      FakeClock clock;
      SerialLineOptions options = Watching(false);
      // A slot with no line cannot be traced: naming it watched changes nothing.
      options.watchedInputs[3] = watchedElsewhere;
      ComBindings bindings = SimOnCom1("cts=rts+120us");
      SerialLines lines(bindings, clock, path, options);
      ModemLine& line = lines.LineAt(ModemControlAddress(kStandardBaseAddresses[0]));
      line.WatchInputs()->Levels();  // watched, but not named so: not in the trace
      line.Set(true, true);
      lines.DrainTrace();
      clock.Advance(1000 * kUs);
      line.Set(true, false);
      lines.DrainTrace();
      clock.Advance(1000 * kUs);
      lines.FinishTrace();
    }
    ASSERT_TRUE(reader.ReadToEnd());
    EXPECT_EQ(WithoutDate(ReadText(folder / "trace.vcd")), file);
    EXPECT_EQ(WithoutDate(reader.text()), pipe);
  }
}

}  // namespace
}  // namespace pyx
