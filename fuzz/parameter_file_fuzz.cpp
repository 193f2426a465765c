// The parameter file as tocsa.com reads it: any bytes, against any COM slot addresses, either
// give exactly the port, t1 and t2 the ten bytes say, or are refused with one line that says
// what is wrong. What pyx writes for a description the form accepts reads back as the times
// pyx showed. A file on disk reads back as written, at most one byte past the ten.

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "generator/parameter_file_reader.h"
#include "pulse_train/parameter_file.h"
#include "platform/services/port_addresses.h"

namespace {

using pyx::generator::GeneratorParameters;
using pyx::generator::UnusableParameters;

// A folder of this run's own for the files, removed at the end.
std::string folder;

void RemoveFolder() {
  unlink((folder + "/" + pyx::kParameterFileName).c_str());
  rmdir(folder.c_str());
}

std::optional<GeneratorParameters> Parse(const std::vector<uint8_t>& bytes,
                                         const std::array<uint16_t, 4>& bases) {
  try {
    return pyx::generator::ParseParameters(bytes, bases);
  } catch (const UnusableParameters& refusal) {
    const std::string message = refusal.what();
    FUZZ_CHECK(!message.empty());
    FUZZ_CHECK(message.find('\n') == std::string::npos);
    return std::nullopt;
  }
}

uint32_t LittleEndian32(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The slot whose modem control register (base + 4) the address is, the first of equals.
int SlotOf(uint16_t address, const std::array<uint16_t, 4>& bases) {
  for (int slot = 0; slot < 4; ++slot)
    if (bases[slot] != 0 && pyx::ModemControlAddress(bases[slot]) == address) return slot + 1;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/pyx-fuzz-file-XXXXXX";
  if (!mkdtemp(name)) std::abort();
  folder = name;
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::array<uint16_t, 4> bases{};
  for (uint16_t& base : bases) {
    // Mostly the PC's four addresses or none, sometimes any.
    static constexpr uint16_t kUsual[] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
    base = input.ConsumeBool() ? input.ConsumeIntegral<uint16_t>()
                               : kUsual[input.ConsumeIntegralInRange(0, 4)];
  }

  if (input.ConsumeBool()) {
    // What pyx writes for a description the form accepts.
    constexpr double kShortest = pyx::kShortestTimeUs, kLongest = pyx::kLongestTimeUs;
    pyx::PulseDescription description;
    description.t1 = input.ConsumeFloatingPointInRange<double>(kShortest, kLongest);
    description.t2 = input.ConsumeFloatingPointInRange<double>(kShortest, kLongest);
    description.port = input.ConsumeIntegralInRange(1, 4);
    const uint16_t base = bases[description.port - 1];
    if (base == 0) return 0;  // the form refuses an absent port
    const uint16_t address = pyx::ModemControlAddress(base);
    const pyx::ParameterFileBytes bytes = pyx::EncodeParameterFile(description, address);
    const std::optional<GeneratorParameters> read = Parse({bytes.begin(), bytes.end()}, bases);
    FUZZ_CHECK(read.has_value());
    FUZZ_CHECK(read->port == SlotOf(address, bases));
    FUZZ_CHECK(read->modemControlAddress == address);
    FUZZ_CHECK(read->t1Us == pyx::WholeMicroseconds(description.t1));
    FUZZ_CHECK(read->t2Us == pyx::WholeMicroseconds(description.t2));
    FUZZ_CHECK(std::fabs(read->t1Us - description.t1) <= 0.5);
    FUZZ_CHECK(std::fabs(read->t2Us - description.t2) <= 0.5);
    return 0;
  }

  const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();
  const std::optional<GeneratorParameters> read = Parse(bytes, bases);
  if (bytes.size() != pyx::kParameterFileSize) {
    FUZZ_CHECK(!read);
  } else {
    const uint16_t address = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    const uint32_t t1 = LittleEndian32(&bytes[2]);
    const uint32_t t2 = LittleEndian32(&bytes[6]);
    const int port = SlotOf(address, bases);
    if (port == 0 || t1 == 0 || t2 == 0) {
      FUZZ_CHECK(!read);
    } else {
      FUZZ_CHECK(read.has_value());
      FUZZ_CHECK((*read == GeneratorParameters{address, port, t1, t2}));
    }
  }

  // The file on disk: read back byte for byte, cut one past the size of a parameter file.
  {
    std::ofstream file(folder + "/" + pyx::kParameterFileName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> expected = bytes;
  if (expected.size() > pyx::kParameterFileSize + 1)
    expected.resize(pyx::kParameterFileSize + 1);
  FUZZ_CHECK(pyx::generator::ReadParameterBytes(folder, pyx::Environment::InMemory()) == expected);
  return 0;
}
