// The line layer against fake system calls: what reaches the device, and the errors it raises.

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "fakes/fake_clock.h"
#include "fakes/fake_tty_calls.h"
#include "platform/serial/device_line.h"
#include "platform/serial/line_errors.h"
#include "platform/serial/serial_lines.h"
#include "platform/serial/sim_line.h"
#include "support/error_of.h"

namespace pyx {
namespace {

using Kind = FakeTtyCalls::Kind;
constexpr char kAdapter[] = "/dev/pyx-fake-adapter";
// What the driver reports after an open: Linux has raised DTR and RTS, an 8250 has OUT2 on for
// its interrupts, and CTS comes in from the far end.
constexpr int kOut2 = 0x4000;  // the kernel's TIOCM_OUT2, which glibc's headers leave out
constexpr int kWordAtOpen = TIOCM_DTR | TIOCM_RTS | kOut2 | TIOCM_CTS;
// The word at open without DTR and RTS. These bits must come back unchanged in each word written,
// so a register value of 1 is expected as OUT2 | CTS | DTR.
constexpr int kKeptBits = kOut2 | TIOCM_CTS;

ComBindings Bindings(std::array<ComSlot, 4> slots) { return ComBindings{slots}; }
// Slot 0 is the fake adapter, reached at 3F8 + 4 = 3FC, and slot 2 a simulated line, reached at
// 3E8 + 4 = 3EC. Slots 1 and 3 stay unbound, which the tests of unknown addresses rely on.
ComBindings AdapterOnCom1() {
  return Bindings({ComSlot{ComSlot::Kind::Device, kAdapter, 0x3F8}, ComSlot{},
                   ComSlot{ComSlot::Kind::Sim, "", 0x3E8}, ComSlot{}});
}

using test::CodeOf;

// A SerialLines wired to a fake clock, fake system calls and an environment held in a map. The
// variables passed in are there before the lines are built. The map is shared, so a test can read
// what the lines put into it and give the same map to a second SerialLines.
struct LineFixture {
  explicit LineFixture(ComBindings bindings = AdapterOnCom1(),
                       std::map<std::string, std::string> variables = {})
      : environment(std::make_shared<std::map<std::string, std::string>>(std::move(variables))) {
    // The device starts with HUPCL and CRTSCTS on and CLOCAL and CREAD off, the opposite of what
    // the line layer must set, so a missing change shows up in the checks.
    tty.AddDevice(kAdapter, B9600 | CS8 | HUPCL | CRTSCTS, kWordAtOpen);
    lines = std::make_unique<SerialLines>(
        bindings, clock, std::nullopt, SerialLineOptions{Environment::Over(environment), &tty});
  }
  FakeClock clock;
  FakeTtyCalls tty;
  std::shared_ptr<std::map<std::string, std::string>> environment;
  // Declared last and so destroyed first: the lines work through a pointer to tty, which must
  // outlive them.
  std::unique_ptr<SerialLines> lines;
};

TEST(SerialLines, RegisterBitsGoToTheKernelsModemBitsOneSetPerWrite) {
  // Bit 0 is DTR, bit 1 RTS; OUT1, OUT2, loopback and the rest of the register change no line.
  const std::pair<uint8_t, int> cases[] = {
      {0x00, 0},         {0x01, TIOCM_DTR},  {0x02, TIOCM_RTS},  {0x03, TIOCM_DTR | TIOCM_RTS},
      {0x04, 0},         {0x08, 0},          {0x10, 0},          {0x0B, TIOCM_DTR | TIOCM_RTS},
      {0xFC, 0},         {0xFD, TIOCM_DTR},  {0xFE, TIOCM_RTS},  {0xFF, TIOCM_DTR | TIOCM_RTS},
      {0x01, TIOCM_DTR}, {0x03, TIOCM_DTR | TIOCM_RTS},
  };
  LineFixture fixture;
  size_t setsBefore = 0;
  // 0x0B is bits 0, 1 and 3, so both lines go up and bit 3 is dropped; 0xFC has neither of the two
  // low bits, so both go down. OUT2 in the expected word comes from the word read at open, not
  // from the register.
  for (const auto& [value, lines] : cases) {
    SCOPED_TRACE("register value " + std::to_string(value));
    fixture.lines->WriteByte(0x3FC, value);
    const std::vector<int> words = fixture.tty.wordsSet();
    // One more set per write, even when the lines do not change: 0x04, 0x08 and 0x10 follow one
    // another with both lines down, and each must still reach the device. The assertion also keeps
    // back() off an empty list.
    ASSERT_EQ(words.size(), setsBefore + 1);
    EXPECT_EQ(words.back(), kKeptBits | lines);
    setsBefore = words.size();
  }
}

TEST(SerialLines, TheDeviceIsOpenedOnceLockedMadeToKeepItsLevelsAndItsWordReadOnce) {
  LineFixture fixture;
  // The first write brings the six calls of the start and one set; the other three bring one set
  // each, ten calls in all.
  for (uint8_t value : {1, 3, 1, 3}) fixture.lines->WriteByte(0x3FC, value);
  const std::vector<FakeTtyCalls::Call>& calls = fixture.tty.calls();
  // Both questions before any change; exclusive before the settings.
  const Kind expected[] = {Kind::Open,          Kind::Lock,          Kind::GetModemWord,
                           Kind::GetAttributes, Kind::MakeExclusive, Kind::SetAttributes,
                           Kind::SetModemWord,  Kind::SetModemWord,  Kind::SetModemWord,
                           Kind::SetModemWord};
  // Stops the test on a different length, since the loop below indexes expected by the number of
  // calls made.
  ASSERT_EQ(calls.size(), std::size(expected));
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].kind, expected[i]) << "call " << i;
  FakeTtyCalls::Device& device = fixture.tty.device(kAdapter);
  EXPECT_TRUE(device.locked);
  EXPECT_TRUE(device.exclusive);
  // HUPCL would drop the modem lines at the last close and CRTSCTS would leave RTS to the driver's
  // flow control, so both must be off for the levels to hold. CLOCAL makes the terminal ignore the
  // modem status lines.
  const tcflag_t cflag = device.attributes.c_cflag;
  EXPECT_EQ(cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
  EXPECT_EQ(cflag & (HUPCL | CRTSCTS), tcflag_t{0});
  EXPECT_EQ(cflag & (CBAUD | CSIZE), tcflag_t{B9600 | CS8}) << "the rest of the settings stay";
  EXPECT_TRUE(fixture.tty.IsOpen(fixture.lines->deviceLine(0)->fd()));
  // The descriptor the open returned is the one the line still uses after four writes.
  EXPECT_EQ(calls[0].fd, fixture.lines->deviceLine(0)->fd());
}

// The word read at open is the one written back: a later change of the inputs or of OUT2 by
// someone else is not taken over, and WarmUp reads without changing anything.
TEST(SerialLines, TheModemWordIsReadAtOpenAndKeptWarmUpChangesNothing) {
  LineFixture fixture;
  ModemLine& line = fixture.lines->LineAt(0x3FC);
  // Replaces the word behind the line's back: DSR is now on and OUT2 and CTS are gone. A line that
  // took this over would write DSR | DTR below instead of the bits kept from the open.
  fixture.tty.device(kAdapter).modemWord = TIOCM_DSR;
  line.WarmUp();
  // One read is from the open inside LineAt, the other from WarmUp.
  EXPECT_EQ(fixture.tty.CountOf(Kind::GetModemWord), 2u);
  EXPECT_EQ(fixture.tty.CountOf(Kind::SetModemWord), 0u);
  line.Set(true, false);
  EXPECT_EQ(fixture.tty.wordsSet(), (std::vector<int>{kKeptBits | TIOCM_DTR}));
}

TEST(SerialLines, AnAddressThatNoBoundSlotHasRaises5) {
  LineFixture fixture;
  // 2FC and 2EC would belong to slots that are unbound here; 3F8 is the bound slot's base and 3FD
  // the register after modem control, so neither may be taken for 3FC.
  for (uint16_t port : {0x2FC, 0x2EC, 0x3F8, 0x3FD, 0x0000, 0xFFFF}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(CodeOf([&] { fixture.lines->WriteByte(port, 3); }), error::kIllegalFunctionCall);
  }
  EXPECT_EQ(fixture.tty.calls().size(), 0u) << "nothing was opened";
  EXPECT_THROW(fixture.lines->LineAt(0x2FC), ErrorCode);
  fixture.lines->WriteByte(0x3EC, 3);  // the sim slot
  ASSERT_NE(fixture.lines->simLine(2), nullptr);
  EXPECT_TRUE(fixture.lines->simLine(2)->dtr());
  EXPECT_TRUE(fixture.lines->simLine(2)->rts());
}

// One system call made to fail, the errno it fails with, and the code the write must then raise.
struct ErrnoCase {
  Kind failing;
  int errnoValue;
  int16_t code;
};

// The one table from the system's failures to what the user is shown.
TEST(SerialLines, EachFailureRaisesItsCodeAndLeavesNoDescriptorOpen) {
  // The same errno can mean different things at different steps: ENODEV and ENXIO give 68 when the
  // open fails, as there is no such device, but 25 when a device already open stops answering.
  // EWOULDBLOCK and EAGAIN are the same number on Linux, so their two rows must agree.
  const ErrnoCase cases[] = {
      {Kind::Open, EACCES, 70},         {Kind::Open, EPERM, 70},
      {Kind::Open, EBUSY, 68},          {Kind::Open, ENXIO, 68},
      {Kind::Open, ENODEV, 68},         {Kind::Open, ENOENT, 68},
      {Kind::Open, ENOTDIR, 75},        {Kind::Open, ELOOP, 75},
      {Kind::Open, EISDIR, 75},         {Kind::Open, EIO, 25},
      {Kind::Open, ETIMEDOUT, 24},      {Kind::Open, EMFILE, 67},
      {Kind::Lock, EWOULDBLOCK, 68},    {Kind::Lock, EAGAIN, 68},
      {Kind::GetAttributes, ENOTTY, 75}, {Kind::GetAttributes, EINVAL, 75},
      {Kind::GetAttributes, EIO, 25},   {Kind::SetAttributes, EPERM, 70},
      {Kind::SetAttributes, ENODEV, 25}, {Kind::MakeExclusive, EBUSY, 68},
      {Kind::GetModemWord, ENOTTY, 75}, {Kind::GetModemWord, EINVAL, 75},
      {Kind::GetModemWord, ETIMEDOUT, 24}, {Kind::SetModemWord, EIO, 25},
      {Kind::SetModemWord, EPIPE, 25},  {Kind::SetModemWord, EPROTO, 25},
      {Kind::SetModemWord, ESHUTDOWN, 25}, {Kind::SetModemWord, ENODEV, 25},
      {Kind::SetModemWord, ETIMEDOUT, 24}, {Kind::SetModemWord, EACCES, 70},
      {Kind::SetModemWord, ENXIO, 25},  {Kind::SetModemWord, EBUSY, 68},
  };
  for (const ErrnoCase& c : cases) {
    SCOPED_TRACE(std::string("call ") + std::to_string(static_cast<int>(c.failing)) + " " +
                 std::strerror(c.errnoValue));
    LineFixture fixture;
    // The failure stays in force for each later call of this kind until it is set to 0, so
    // clean-up calls of the same kind fail as well.
    fixture.tty.FailWith(c.failing, c.errnoValue);
    EXPECT_EQ(CodeOf([&] { fixture.lines->WriteByte(0x3FC, 1); }), c.code);
    // Looks at the descriptor of each recorded call, so a leak is found whichever step failed. A
    // negative number names no descriptor and is skipped.
    for (const FakeTtyCalls::Call& call : fixture.tty.calls()) {
      if (call.fd >= 0) {
        EXPECT_FALSE(fixture.tty.IsOpen(call.fd)) << "fd " << call.fd;
      }
    }
    // A number left here would be offered to the next program as an open line, although the
    // descriptor is closed.
    EXPECT_EQ(fixture.environment->count("PYX_LINE_FD_COM1"), 0u);
  }
}

// A start that fails leaves the device as it was found, whichever call fails, the first write
// included: nothing is changed before both questions are answered, and after a change the
// settings found are put back and exclusive mode cleared before the close.
TEST(SerialLines, AStartThatFailsLeavesTheDeviceAsItWasFound) {
  // The calls field is the whole expected sequence: the steps up to the failing one, that one
  // included, then the clean-up.
  struct Case {
    Kind failing;
    int errnoValue;
    int16_t code;
    std::vector<Kind> calls;
  };
  // The clean-up depends on how far the start came. Before MakeExclusive there is only the close.
  // When MakeExclusive itself fails the settings are written back, but there is no exclusive mode
  // to clear. In the SetAttributes case the second SetAttributes is the put-back; it fails too,
  // and the exclusive mode must still be cleared and the device closed.
  const Case cases[] = {
      {Kind::Lock, EWOULDBLOCK, 68, {Kind::Open, Kind::Lock, Kind::Close}},
      {Kind::GetModemWord, ENOTTY, 75,  // no modem lines: a pseudo-terminal
       {Kind::Open, Kind::Lock, Kind::GetModemWord, Kind::Close}},
      {Kind::GetAttributes, EIO, 25,
       {Kind::Open, Kind::Lock, Kind::GetModemWord, Kind::GetAttributes, Kind::Close}},
      {Kind::MakeExclusive, EBUSY, 68,
       {Kind::Open, Kind::Lock, Kind::GetModemWord, Kind::GetAttributes, Kind::MakeExclusive,
        Kind::SetAttributes, Kind::Close}},
      {Kind::SetAttributes, EIO, 25,
       {Kind::Open, Kind::Lock, Kind::GetModemWord, Kind::GetAttributes, Kind::MakeExclusive,
        Kind::SetAttributes, Kind::SetAttributes, Kind::ClearExclusive, Kind::Close}},
      {Kind::SetModemWord, EIO, 25,
       {Kind::Open, Kind::Lock, Kind::GetModemWord, Kind::GetAttributes, Kind::MakeExclusive,
        Kind::SetAttributes, Kind::SetModemWord, Kind::SetAttributes, Kind::ClearExclusive,
        Kind::Close}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("call ") + std::to_string(static_cast<int>(c.failing)) + " " +
                 std::strerror(c.errnoValue));
    LineFixture fixture;
    // A copy, not a reference: the start changes the device in place, and the state from before is
    // needed for the comparison at the end.
    const FakeTtyCalls::Device found = fixture.tty.device(kAdapter);
    fixture.tty.FailWith(c.failing, c.errnoValue);
    EXPECT_EQ(CodeOf([&] { fixture.lines->WriteByte(0x3FC, 1); }), c.code);
    std::vector<Kind> calls;
    for (const FakeTtyCalls::Call& call : fixture.tty.calls()) calls.push_back(call.kind);
    EXPECT_EQ(calls, c.calls);
    const FakeTtyCalls::Device& left = fixture.tty.device(kAdapter);
    // Compares the result as well as the calls: a put-back with the wrong settings would make the
    // right sequence and still leave the device changed.
    EXPECT_EQ(left.attributes.c_cflag, found.attributes.c_cflag);
    EXPECT_FALSE(left.exclusive);
  }
}

// A line that has been driven and then fails keeps the settings that hold its levels: it is
// closed as it is, and its lines stay where the last write put them.
TEST(SerialLines, ALineThatFailsAfterItWasDrivenIsClosedAsItIs) {
  LineFixture fixture;
  fixture.lines->WriteByte(0x3FC, 1);
  // Marks where the successful first write ended, so that only the calls caused by the failing one
  // are compared.
  const size_t callsBefore = fixture.tty.calls().size();
  fixture.tty.FailWith(Kind::SetModemWord, EIO);
  EXPECT_EQ(CodeOf([&] { fixture.lines->WriteByte(0x3FC, 3); }), 25);
  std::vector<Kind> calls;
  for (size_t i = callsBefore; i < fixture.tty.calls().size(); ++i)
    calls.push_back(fixture.tty.calls()[i].kind);
  // No put-back and no ClearExclusive here, unlike a failure of the first write: restoring the old
  // settings would bring HUPCL back, and the close could then drop the lines.
  EXPECT_EQ(calls, (std::vector<Kind>{Kind::SetModemWord, Kind::Close}));
  EXPECT_EQ(fixture.tty.device(kAdapter).attributes.c_cflag & (CLOCAL | HUPCL), tcflag_t{CLOCAL});
}

// An open the system refuses says which group may open the device, read from its node, and
// what to do; the failure names the slot. Other failures, and a node that cannot be read, say
// the system's words only.
TEST(SerialLines, ARefusedOpenNamesTheNodesGroupAndHowToJoinIt) {
  const std::string joinDialout = "; /dev/pyx-fake-adapter belongs to the group dialout: sudo adduser "
                                  "$USER dialout, then log in again";
  const std::string noGroup =
      " is open to no group of users (its group is %): have a udev rule give it to the group "
      "dialout (GROUP=\"dialout\", MODE=\"0660\"), then sudo adduser $USER dialout and log in "
      "again";
  // Builds the advice for a node whose group is of no use to join, putting the group's name or
  // number in place of the '%': "4242" gives "(its group is 4242)".
  auto openToNoGroup = [&](const std::string& group) {
    std::string text = "; /dev/pyx-fake-adapter" + noGroup;
    return text.replace(text.find('%'), 1, group);
  };
  // A node's group and permissions, the failure to cause, and the full detail expected.
  // groupOfFailure is the errno for the group lookup, with 0 letting it succeed.
  struct Case {
    const char* name;
    Kind failing;
    int errnoValue;
    gid_t groupId;
    const char* groupName;  // none where the system has no name for it
    bool groupMayReadAndWrite;
    int groupOfFailure;
    std::string detail;
  };
  // Joining the group is advised only if the group may read and write the node and is not root's.
  // The row where root's group has access still gets the udev advice, so nobody is told to join
  // root. A group without a name is given by number, as adduser would need a name.
  const Case cases[] = {
      {"udev's node", Kind::Open, EACCES, 20, "dialout", true, 0,
       "cannot open /dev/pyx-fake-adapter: Permission denied" + joinDialout},
      {"refused by a security module", Kind::Open, EPERM, 20, "dialout", true, 0,
       "cannot open /dev/pyx-fake-adapter: Operation not permitted" + joinDialout},
      {"another group", Kind::Open, EACCES, 18, "uucp", true, 0,
       "cannot open /dev/pyx-fake-adapter: Permission denied; /dev/pyx-fake-adapter belongs to the group uucp: "
       "sudo adduser $USER uucp, then log in again"},
      {"a group without a name", Kind::Open, EACCES, 4242, nullptr, true, 0,
       "cannot open /dev/pyx-fake-adapter: Permission denied; /dev/pyx-fake-adapter belongs to the group number "
       "4242, which this system has no name for: give it one in /etc/group, join it, then log "
       "in again"},
      {"devtmpfs's node, before udev", Kind::Open, EACCES, 0, "root", false, 0,
       "cannot open /dev/pyx-fake-adapter: Permission denied" + openToNoGroup("root")},
      {"root's group may open it", Kind::Open, EACCES, 0, "root", true, 0,
       "cannot open /dev/pyx-fake-adapter: Permission denied" + openToNoGroup("root")},
      {"its group may not", Kind::Open, EACCES, 20, "dialout", false, 0,
       "cannot open /dev/pyx-fake-adapter: Permission denied" + openToNoGroup("dialout")},
      {"an unnamed group that may not", Kind::Open, EACCES, 4242, nullptr, false, 0,
       "cannot open /dev/pyx-fake-adapter: Permission denied" + openToNoGroup("4242")},
      {"the node gone meanwhile", Kind::Open, EACCES, 20, "dialout", true, ENOENT,
       "cannot open /dev/pyx-fake-adapter: Permission denied"},
      {"busy", Kind::Open, EBUSY, 20, "dialout", true, 0,
       "cannot open /dev/pyx-fake-adapter: Device or resource busy"},
      {"refused after the open", Kind::SetModemWord, EACCES, 20, "dialout", true, 0,
       "cannot set DTR/RTS of /dev/pyx-fake-adapter: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineFixture fixture;
    // The null name has to become an empty optional explicitly, because a std::string must not be
    // built from a null pointer.
    fixture.tty.device(kAdapter).group = {
        c.groupId, c.groupName ? std::optional<std::string>(c.groupName) : std::nullopt,
        c.groupMayReadAndWrite};
    fixture.tty.FailWith(c.failing, c.errnoValue);
    // Set for each row, mostly to 0. Where it is ENOENT the lookup fails, and the detail must end
    // after the system's words while the error stays that of the open.
    fixture.tty.FailWith(Kind::GroupOf, c.groupOfFailure);
    try {
      fixture.lines->WriteByte(0x3FC, 1);
      // Reached only if nothing was thrown; without it such a case would pass with none of its
      // checks run.
      ADD_FAILURE() << "the write went through";
    } catch (const ErrorCode& failure) {
      // Open serves for the last row too, although its failure comes from SetModemWord, because
      // EACCES gives 70 at both steps.
      EXPECT_EQ(failure.code(), LineErrorCode(LineStep::Open, c.errnoValue));
      EXPECT_EQ(failure.detail(), c.detail);
      EXPECT_EQ(failure.subject(), "COM1");
    }
  }
}

// tocsa.com takes its line with LineAt: the same detail, the same slot.
TEST(SerialLines, LineAtRaisesTheRefusalWithTheSameDetail) {
  // LineAt opens the device itself, so the refusal comes before any write. The descriptor would
  // otherwise be first asked for in a Set, where the caller has no slot at hand.
  LineFixture fixture;
  fixture.tty.device(kAdapter).group = NodeGroup{20, "dialout", true};
  fixture.tty.FailWith(Kind::Open, EACCES);
  try {
    fixture.lines->LineAt(0x3FC);
    ADD_FAILURE() << "the line was taken";
  } catch (const ErrorCode& failure) {
    EXPECT_EQ(failure.code(), error::kPermissionDenied);
    EXPECT_EQ(failure.detail(),
              "cannot open /dev/pyx-fake-adapter: Permission denied; /dev/pyx-fake-adapter belongs to the group "
              "dialout: sudo adduser $USER dialout, then log in again");
    EXPECT_EQ(failure.subject(), "COM1");
  }
}

// Asks the table directly, without a device. The pairs to keep apart are ENODEV and EOVERFLOW,
// each 68 at the open but 25 at a write.
TEST(SerialLines, TheTableByStepAndErrno) {
  struct Case {
    LineStep step;
    int errnoValue;
    int16_t code;
  };
  const Case cases[] = {
      {LineStep::Open, ENODEV, 68},    {LineStep::Write, ENODEV, 25},
      {LineStep::Open, ENXIO, 68},     {LineStep::Lock, EWOULDBLOCK, 68},
      {LineStep::Inspect, ENOTTY, 75}, {LineStep::Configure, EINVAL, 75},
      {LineStep::Open, EPROTO, 25},    {LineStep::Write, ETIMEDOUT, 24},
      {LineStep::Open, ENOMEM, 7},     {LineStep::Open, EOVERFLOW, 68},
      {LineStep::Write, EOVERFLOW, 25},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LineErrorCode(c.step, c.errnoValue), c.code)
        << LineStepName(c.step) << " " << std::strerror(c.errnoValue);
}

TEST(SerialLines, AFailedOpenIsTriedAgainByTheNextWrite) {
  LineFixture fixture;
  fixture.tty.FailWith(Kind::Lock, EWOULDBLOCK);
  EXPECT_EQ(CodeOf([&] { fixture.lines->WriteByte(0x3FC, 1); }), 68);
  // An errno of 0 ends the failure, as if the other holder of the lock had let go.
  fixture.tty.FailWith(Kind::Lock, 0);
  fixture.lines->WriteByte(0x3FC, 1);
  EXPECT_EQ(fixture.tty.CountOf(Kind::Open), 2u);
  // Only one word in all, since the first attempt stopped at the lock before setting anything.
  EXPECT_EQ(fixture.tty.wordsSet(), (std::vector<int>{kKeptBits | TIOCM_DTR}));
}

// An adapter pulled out stays dead on its descriptor; once it is back the next write opens it
// afresh, and the environment never names a closed descriptor.
TEST(SerialLines, ADeviceThatWentAwayIsGivenUpAndOpenedAgainOnTheNextWrite) {
  LineFixture fixture;
  fixture.lines->WriteByte(0x3FC, 1);
  // Kept as a copy because the failing write removes the variable from the map.
  const std::string firstFd = fixture.environment->at("PYX_LINE_FD_COM1");
  fixture.tty.FailWith(Kind::SetModemWord, EIO);
  EXPECT_EQ(CodeOf([&] { fixture.lines->WriteByte(0x3FC, 3); }), 25);
  EXPECT_FALSE(fixture.tty.IsOpen(std::stoi(firstFd)));
  EXPECT_EQ(fixture.environment->count("PYX_LINE_FD_COM1"), 0u);
  fixture.tty.FailWith(Kind::SetModemWord, 0);
  // The lines are asked again through the register address, and the slot has no line left, so this
  // write goes through the whole start again.
  fixture.lines->WriteByte(0x3FC, 3);
  EXPECT_EQ(fixture.tty.CountOf(Kind::Open), 2u);
  EXPECT_NE(fixture.environment->at("PYX_LINE_FD_COM1"), firstFd);
  EXPECT_TRUE(fixture.tty.IsOpen(std::stoi(fixture.environment->at("PYX_LINE_FD_COM1"))));
}

// WriteByte gives up a device line that fails, but a caller of LineAt holds a reference to it.
// Such a line has to outlive the failure, or the last Set would use a destroyed object.
TEST(SerialLines, ALineGivenOutByLineAtIsKeptThroughAFailure) {
  LineFixture fixture;
  ModemLine& line = fixture.lines->LineAt(0x3FC);
  fixture.tty.FailWith(Kind::SetModemWord, EIO);
  EXPECT_EQ(CodeOf([&] { line.Set(true, true); }), 25);
  // A failure through WriteByte must not drop the line either, although the caller of WriteByte
  // holds no reference.
  EXPECT_EQ(CodeOf([&] { fixture.lines->WriteByte(0x3FC, 3); }), 25);
  fixture.tty.FailWith(Kind::SetModemWord, 0);
  line.Set(true, false);  // still the same, living line
  EXPECT_EQ(fixture.tty.CountOf(Kind::Open), 1u);
}

// pyx leaves the descriptor open and names it in the environment; tocsa.com, started in its
// place with that environment and the same descriptors, takes the line up without opening the
// device again.
TEST(SerialLines, TheHandedOverDescriptorIsTakenUpWithoutOpeningTheDeviceAgain) {
  LineFixture pyx;
  pyx.lines->WriteByte(0x3FC, 1);
  const int fd = pyx.lines->deviceLine(0)->fd();
  EXPECT_EQ(pyx.environment->at("PYX_LINE_FD_COM1"), std::to_string(fd));
  pyx.lines->PrepareHandOver();
  EXPECT_TRUE(pyx.tty.IsOpen(fd));
  // The calls from here on are those of the second program.
  const size_t callsBefore = pyx.tty.calls().size();

  // execv keeps the descriptor table and the environment (pyx's object stands for both here).
  SerialLines tocsa(AdapterOnCom1(), pyx.clock, std::nullopt,
                    SerialLineOptions{Environment::Over(pyx.environment), &pyx.tty});
  ModemLine& line = tocsa.LineAt(0x3FC);
  line.Set(true, true);
  EXPECT_EQ(pyx.tty.CountOf(Kind::Open), 1u);
  const std::vector<FakeTtyCalls::Call> calls(pyx.tty.calls().begin() + callsBefore,
                                              pyx.tty.calls().end());
  // Only the word is read and then written. The lock, the exclusive mode and the settings came
  // with the first open and hold while the descriptor is open, so they are not asked for again.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, Kind::GetModemWord);
  EXPECT_EQ(calls[0].fd, fd);
  EXPECT_EQ(calls[1].kind, Kind::SetModemWord);
  EXPECT_EQ(calls[1].fd, fd);
  // DTR is still up from the first program's write and RTS joins it; OUT2 and CTS come from the
  // word just read off the descriptor.
  EXPECT_EQ(calls[1].word, kKeptBits | TIOCM_DTR | TIOCM_RTS);
  EXPECT_EQ(tocsa.deviceLine(0)->fd(), fd);
}

TEST(SerialLines, AHandedOverNumberThatIsNotTheDeviceIsIgnoredAndTheDeviceOpened) {
  // The values cover a well-formed number that is not the adapter's descriptor, a negative one,
  // text that is no number, and one too large for a 32-bit int. Each must lead to a normal open,
  // not to an error.
  for (const char* value : {"7", "-1", "x", "", "99999999999"}) {
    SCOPED_TRACE(value);
    LineFixture fixture(AdapterOnCom1(), {{"PYX_LINE_FD_COM1", value}});
    fixture.lines->LineAt(0x3FC).Set(true, false);
    EXPECT_EQ(fixture.tty.CountOf(Kind::Open), 1u);
    // The unusable value is replaced by the number of the descriptor just opened, so a later
    // hand-over works.
    EXPECT_EQ(fixture.environment->at("PYX_LINE_FD_COM1"),
              std::to_string(fixture.lines->deviceLine(0)->fd()));
  }
}

TEST(SimLines, KeepTheirLevelsAndFailAsToldFromTheEnvironment) {
  // Two writes succeed and each one after them fails, read from the environment when the lines are
  // built.
  LineFixture fixture(AdapterOnCom1(), {{"PYX_SIM_FAIL_AFTER", "2"}});
  fixture.lines->WriteByte(0x3EC, 1);
  fixture.lines->WriteByte(0x3EC, 3);
  SimLine* sim = fixture.lines->simLine(2);
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(CodeOf([&] { fixture.lines->WriteByte(0x3EC, 1); }), error::kDeviceFault);
  EXPECT_EQ(CodeOf([&] { fixture.lines->WriteByte(0x3EC, 0); }), error::kDeviceFault);
  EXPECT_EQ(fixture.lines->simLine(2), sim) << "a sim line is never given up";
  // The levels are those of the second write, 3, so both are up: the failed writes of 1 and 0
  // changed nothing and were not counted.
  EXPECT_TRUE(sim->dtr());
  EXPECT_TRUE(sim->rts());
  EXPECT_EQ(sim->writes(), 2u);
}

TEST(SimLines, FailAfterCountsFromNow) {
  SimLine line;
  line.Set(true, false);
  // The Set before this call does not count: one more succeeds and the next throws. A count from
  // the line's first write would already fail the Set below.
  line.FailAfter(1);
  line.Set(false, true);
  EXPECT_THROW(line.Set(true, true), ErrorCode);
  // The levels of the last successful Set, not of the one that threw.
  EXPECT_FALSE(line.dtr());
  EXPECT_TRUE(line.rts());
  // With 0 the very next Set fails.
  line.FailAfter(0);
  EXPECT_THROW(line.Set(true, true), ErrorCode);
}

}  // namespace
}  // namespace pyx
