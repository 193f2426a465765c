// The installed pyx, run in a folder without tocsa.com, hands over to the tocsa.com installed
// with it; a pyx run from its build folder does not look beside itself. The installed copy is
// the scratch_install fixture's, built with a scratch prefix so that its compiled-in install
// path is where it really is.

#include <gtest/gtest.h>

#include <string>

#include "e2e/pyx_steps.h"
#include "support/pty_session.h"
#include "support/vcd_reader.h"

namespace pyx::test {
namespace {

const std::string kInstalledPyx = std::string(PYX_SCRATCH_PREFIX) + "/bin/pyx";

TEST(InstalledPyx, InAFolderWithoutTocsaComHandsOverToTheInstalledGenerator) {
  PyxFolder folder;  // no tocsa.com in it
  PtySession pyx(kInstalledPyx, {}, folder.Options());
  ASSERT_TRUE(HandOverToGenerator(pyx)) << pyx.Dump();
  EXPECT_TRUE(pyx.WaitForText(8, 1, "Serial Port#=    1 "));
  pyx.SendKeys(kEscKey);
  const auto status = pyx.WaitForExit();
  ASSERT_TRUE(status.has_value()) << pyx.Dump();
  EXPECT_TRUE(status->Exited(0)) << status->Describe();
  const std::vector<VcdChange> rts = ReadVcdFile(folder.trace()).ChangesOf("com1.rts");
  ASSERT_FALSE(rts.empty());
  EXPECT_EQ(rts.back().value, "0") << "-12 V at the end";
}

TEST(InstalledPyx, APyxOfTheBuildFolderFindsNoGeneratorBesideItself) {
  PyxFolder folder;  // tocsa.com is beside PYX_BINARY in the build folder, not here
  PtySession pyx(PYX_BINARY, {}, folder.Options());
  ASSERT_TRUE(ShowGeneratorScreen(pyx)) << pyx.Dump();
  pyx.SendKeys(" ");
  ASSERT_TRUE(pyx.WaitForText(25, 1, "File not found")) << pyx.Dump();
}

}  // namespace
}  // namespace pyx::test
