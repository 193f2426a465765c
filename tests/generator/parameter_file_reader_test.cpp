/*
 * Checks the two steps that get the generator its parameters: ReadParameterBytes fetches raw bytes
 * from a folder, and ParseParameters turns such bytes into a port and two times, given the table
 * of bound COM slots. Parsing is tested on byte vectors in memory, reading on real files, pipes
 * and folders in a temporary folder. Both steps refuse by throwing UnusableParameters, whose text
 * the tests search for the words a user needs. The environment is an in-memory one, so variables
 * set on the machine running the tests don't decide which file is read.
 */
#include "generator/parameter_file_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <fstream>
#include <optional>

#include "support/temp_folder.h"

namespace pyx::generator {
namespace {

// Base addresses, in COM1 to COM4 order; 0 marks a slot that is not bound. A parameter file holds
// base + 4 instead, so 2FCh matches the second entry (2F8h + 4) and gives port 2.
constexpr std::array<uint16_t, 4> kStandardSlots = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    // Two digits, a space and the terminating NUL fill the four bytes exactly.
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X ", byte);
    text += pair;
  }
  return text;
}

// The file's bytes as its encoder makes them (the format's own table is in the pulse tests).
std::vector<uint8_t> Encoded(uint16_t address, uint32_t t1Us, uint32_t t2Us) {
  const ParameterFileBytes bytes = EncodeParameterFile(ParameterFileValues{address, t1Us, t2Us});
  // A vector rather than the fixed array, so that files of a wrong length fit the same table of
  // cases.
  return {bytes.begin(), bytes.end()};
}

// Takes its bytes by value, so the caller's vector keeps its length; growing appends zero bytes.
std::vector<uint8_t> Resized(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(ParameterFile, TakesTheTrainOnTheSlotItNamesOrSaysWhatIsWrong) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::array<uint16_t, 4> slots;
    // Empty when the file must be refused; the complaint is then checked instead.
    std::optional<GeneratorParameters> parameters;
    const char* complaint;  // part of the one line on stderr, when it is refused
  };
  const std::vector<uint8_t> com1 = Encoded(0x3FC, 1000, 500);
  const Case cases[] = {
      {"1000 and 500 µs on COM1", com1, kStandardSlots, GeneratorParameters{0x3FC, 1, 1000, 500},
       ""},
      {"1 µs on COM2", Encoded(0x2FC, 1, 1), kStandardSlots, GeneratorParameters{0x2FC, 2, 1, 1},
       ""},
      {"the longest times on COM4", Encoded(0x2EC, kLongestTimeUs, kLongestTimeUs),
       kStandardSlots, GeneratorParameters{0x2EC, 4, kLongestTimeUs, kLongestTimeUs}, ""},
      {"the largest 32-bit times run as they stand", Encoded(0x3EC, 4294967295u, 4294967295u),
       kStandardSlots, GeneratorParameters{0x3EC, 3, 4294967295u, 4294967295u}, ""},
      {"a slot at 1A16h", Encoded(0x1A1A, 0x1A0D0A1A, 0x1A0A0D1A), {0x1A16, 0, 0, 0},
       GeneratorParameters{0x1A1A, 1, 0x1A0D0A1A, 0x1A0A0D1A}, ""},
      {"9 bytes", Resized(com1, 9), kStandardSlots, std::nullopt, "holds 9 bytes, not 10"},
      {"11 bytes", Resized(com1, 11), kStandardSlots, std::nullopt,
       "holds more than 10 bytes, not 10"},
      {"empty", {}, kStandardSlots, std::nullopt, "holds 0 bytes, not 10"},
      {"the base address instead of base + 4", Encoded(0x3F8, 1000, 500), kStandardSlots,
       std::nullopt, "port address 3F8h, which is no COM slot's"},
      {"COM2's address with only COM1 bound", Encoded(0x2FC, 1000, 500), {0x3F8, 0, 0, 0},
       std::nullopt, "(bound are COM1 at 3FCh); bind the slot with PYX_COM1"},
      {"no slot bound at all", com1, {0, 0, 0, 0}, std::nullopt, "(no COM slot is bound)"},
      {"t1 = 0", Encoded(0x3FC, 0, 500), kStandardSlots, std::nullopt,
       "gives t1 = 0 µs, but t1 and t2 must be at least 1 µs"},
      {"t2 = 0", Encoded(0x3FC, 1000, 0), kStandardSlots, std::nullopt, "gives t2 = 0 µs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << ": " << Hex(c.bytes));
    try {
      GeneratorParameters parameters = ParseParameters(c.bytes, c.slots);
      // ASSERT leaves the test here when a file that should be refused is accepted; going on would
      // dereference an empty optional.
      ASSERT_TRUE(c.parameters) << "accepted, as port " << parameters.port;
      EXPECT_EQ(parameters.modemControlAddress, c.parameters->modemControlAddress);
      EXPECT_EQ(parameters.port, c.parameters->port);
      EXPECT_EQ(parameters.t1Us, c.parameters->t1Us);
      EXPECT_EQ(parameters.t2Us, c.parameters->t2Us);
    } catch (const UnusableParameters& refusal) {
      ASSERT_FALSE(c.parameters) << refusal.what();
      const std::string line = refusal.what();
      EXPECT_NE(line.find(c.complaint), std::string::npos) << line;
      // The semicolon divides what is wrong from what to do about it, so a refusal without advice
      // fails here.
      EXPECT_NE(line.find("; "), std::string::npos) << "says what to do: " << line;
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
  }
}

class ParameterFileOnDisk : public ::testing::Test {
 protected:
  void Write(size_t size) {
    std::ofstream out(folder / kParameterFileName, std::ios::binary);
    out << std::string(size, '\x1A');
  }
  // Reads the folder anew on each call and gives the refusal's text, or "(read)" when nothing was
  // refused, so that a search for the expected words fails with a readable message.
  std::string Refusal() {
    try {
      ReadParameterBytes(folder.path(), Environment::InMemory());
    } catch (const UnusableParameters& refusal) {
      return refusal.what();
    }
    return "(read)";
  }
  pyx::test::TempFolder folder;
};

TEST_F(ParameterFileOnDisk, ReadsTheBytesAndAtMostOneMore) {
  Write(10);
  EXPECT_EQ(ReadParameterBytes(folder.path(), Environment::InMemory()), std::vector<uint8_t>(10, 0x1A));
  Write(100000);
  // One byte past the ten is enough for ParseParameters to say "more than 10 bytes", however long
  // the file is.
  EXPECT_EQ(ReadParameterBytes(folder.path(), Environment::InMemory()).size(), 11u);
}

TEST_F(ParameterFileOnDisk, AMissingFileSaysHowToMakeOne) {
  EXPECT_NE(Refusal().find("there is no parameter file \"file\" in this folder; describe"),
            std::string::npos)
      << Refusal();
}

TEST_F(ParameterFileOnDisk, AFolderOrAPipeOfThatNameIsRefusedAtOnce) {
  // Opening a pipe for reading normally blocks until a writer comes, and none does here: a reader
  // that simply opened it would hang the test.
  ASSERT_EQ(mkfifo((folder / kParameterFileName).c_str(), 0600), 0);
  EXPECT_NE(Refusal().find("is not a regular file"), std::string::npos) << Refusal();
  // The pipe has to go first, as mkdir fails on a name that exists.
  ASSERT_EQ(unlink((folder / kParameterFileName).c_str()), 0);
  ASSERT_EQ(mkdir((folder / kParameterFileName).c_str(), 0700), 0);
  EXPECT_NE(Refusal().find("is not a regular file"), std::string::npos) << Refusal();
}

// What pyx hands over: the descriptor of the "file" it wrote (kept open across the start).
// The generator reads that file, also when a second pyx has put its own "file" in the folder
// since; a number that names no parameter file of this folder is not taken.
TEST_F(ParameterFileOnDisk, TheFilePyxHandedOverIsReadWhateverFileNamesNow) {
  const std::vector<uint8_t> handed(10, 0x11), other(10, 0x22);
  // Writes beside the file and renames over it, so the name moves to a new file while a descriptor
  // opened earlier still reads the old one. Writing in place would change the bytes under that
  // descriptor. The unnamed stream is destroyed, and so flushed, before the rename.
  auto writeFile = [&](const std::vector<uint8_t>& bytes) {
    const std::string temporary = folder / ".file.new";
    std::ofstream(temporary, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::rename(temporary.c_str(), (folder / kParameterFileName).c_str());
  };
  const std::string elsewhere = folder / "elsewhere";
  std::ofstream(elsewhere) << "not a parameter file";
  const struct {
    const char* what;
    // Called only when its case's turn comes, since the cases share one folder and each must put
    // its own file there first.
    std::function<std::string()> handOver;  // gives the variable's value
    std::vector<uint8_t> read;
  } cases[] = {
      {"the file as pyx left it",
       [&] {
         writeFile(handed);
         return std::to_string(open((folder / kParameterFileName).c_str(), O_RDONLY));
       },
       handed},
      {"a second pyx wrote its own file since",
       [&] {
         writeFile(handed);
         const int fd = open((folder / kParameterFileName).c_str(), O_RDONLY);
         // The descriptor now leads to the 11h bytes and the name to the 22h ones, so the result
         // shows which of the two was read.
         writeFile(other);
         return std::to_string(fd);
       },
       handed},
      {"a descriptor of some other file", [&] {
         // From here on the value handed over is unusable, and the file is expected to be found by
         // its name, without a refusal.
         writeFile(other);
         return std::to_string(open(elsewhere.c_str(), O_RDONLY));
       },
       other},
      {"a descriptor that is not open", [&] { writeFile(other); return std::string("999"); }, other},
      {"not a number", [&] { writeFile(other); return std::string("3x"); }, other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Calling handOver here also writes the case's file, so this has to come before the read.
    const Environment environment =
        Environment::InMemory({{kParameterFileHandOverVariable, c.handOver()}});
    EXPECT_EQ(Hex(ReadParameterBytes(folder.path(), environment)), Hex(c.read));
  }
}

}  // namespace
}  // namespace pyx::generator
