// Two pyx in one folder, each with its own train: the parameter file "file" is shared, yet the
// generator each hands over to runs the train its own generator screen showed.

#include <gtest/gtest.h>

#include <string>

#include "pyx_steps.h"
#include "support/pty_session.h"

namespace pyx::test {
namespace {

// The first pyx shows its generator screen for 1,000 µs and waits; the second writes "file"
// for 2,000 µs meanwhile; then the first hands over. Its generator runs 1,000 µs, as shown.
TEST(SharedFolder, EachGeneratorRunsTheTrainItsPyxShowed) {
  PyxFolder place;
  ASSERT_TRUE(place.CopyTocsaCom());
  PtySession first(PYX_BINARY, {}, place.Options());
  ASSERT_TRUE(ShowGeneratorScreen(first));
  ASSERT_TRUE(first.WaitForText(6, 1, "t1=          1,000 µsec"));

  PtySession second(PYX_BINARY, {},
                    place.Options().Env("PYX_TRACE", place.folder / "second-trace.vcd"));
  ASSERT_TRUE(DescribeUpToKeyPrompt(second, "1", "2000", "500"));
  ASSERT_EQ(FileBytes(place.folder / "file"),
            std::string("\xFC\x03\xD0\x07\x00\x00\xF4\x01\x00\x00", 10));

  first.SendKeys(" ");
  ASSERT_TRUE(first.WaitForText(19, 1, "Generator: Running")) << first.Dump();
  EXPECT_TRUE(first.WaitForText(6, 1, "t1=          1,000 µsec")) << first.Dump();
  EXPECT_TRUE(first.WaitForText(20, 1, "t1= 1,000 µs")) << first.Dump();
  // And "file" says so too, for a generator of one's own that reads it.
  EXPECT_EQ(FileBytes(place.folder / "file"), kFile1000And500OnCom1);
  first.SendKeys("\x1b");
  const auto status = first.WaitForExit();
  ASSERT_TRUE(status.has_value()) << first.Dump();
  EXPECT_TRUE(status->Exited(0)) << status->Describe();

  // The second, handed over after, runs its own.
  second.SendKeys(" ");
  ASSERT_TRUE(second.WaitUntil(
      [](const PtySession& s) { return s.RowText(19, 30, 49) == "Press any key or Esc"; },
      "the second generator screen"));
  second.SendKeys(" ");
  ASSERT_TRUE(second.WaitForText(19, 1, "Generator: Running")) << second.Dump();
  EXPECT_TRUE(second.WaitForText(20, 1, "t1= 2,000 µs")) << second.Dump();
  second.SendKeys("\x1b");
  ASSERT_TRUE(second.WaitForExit().has_value());
}

}  // namespace
}  // namespace pyx::test
