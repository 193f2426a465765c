/*
 * Converts a pulse description to and from the 10-byte layout and moves those bytes to and from
 * disk. Both times are rounded and range-checked during encoding, so an unusable time throws
 * before the file is touched. Writing does not verify itself; the read-back is a separate call
 * that must follow it.
 */
#include "pulse_train/parameter_file.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/services/error_code.h"

namespace pyx {
namespace {

void PutLittleEndian(ParameterFileBytes& bytes, size_t offset, uint32_t value) {
  // Shifts make the order independent of the machine's own: 1000 (0x3E8) is stored as E8 03 00 00.
  for (size_t k = 0; k < 4; ++k) bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}

uint32_t GetLittleEndian(std::span<const uint8_t, kParameterFileSize> bytes, size_t offset) {
  uint32_t value = 0;
  // Widened before the shift, as a byte would otherwise become a signed int and the top one could
  // reach its sign bit.
  for (size_t k = 0; k < 4; ++k) value |= static_cast<uint32_t>(bytes[offset + k]) << (8 * k);
  return value;
}

}  // namespace

double RoundHalfToEven(double value) {
  // Infinity and NaN come back unchanged, so callers need their own range test.
  if (!std::isfinite(value)) return value;
  const double below = std::floor(value);
  const double rest = value - below;  // exact for every double
  if (rest < 0.5) return below;
  if (rest > 0.5) return below + 1;
  // Exactly halfway: 2.5 gives 2 and 3.5 gives 4.
  return std::fmod(below, 2) == 0 ? below : below + 1;
}

uint32_t WholeMicroseconds(double microseconds) {
  const double whole = RoundHalfToEven(microseconds);
  // The rounded value is tested, so -0.5 passes as 0 while 4294967295.5 rounds up and throws. The
  // negation catches NaN.
  if (!(whole >= 0 && whole <= 4294967295.0)) {
    throw ErrorCode(error::kOverflow, "time " + std::to_string(microseconds) + " microseconds");
  }
  return static_cast<uint32_t>(whole);
}

ParameterFileBytes EncodeParameterFile(const ParameterFileValues& values) {
  ParameterFileBytes bytes{};
  bytes[0] = static_cast<uint8_t>(values.modemControlAddress & 0xFF);
  bytes[1] = static_cast<uint8_t>(values.modemControlAddress >> 8);
  PutLittleEndian(bytes, 2, values.t1Us);
  PutLittleEndian(bytes, 6, values.t2Us);
  return bytes;
}

ParameterFileValues DecodeParameterFile(std::span<const uint8_t, kParameterFileSize> bytes) {
  return {static_cast<uint16_t>(bytes[0] | bytes[1] << 8), GetLittleEndian(bytes, 2),
          GetLittleEndian(bytes, 6)};
}

ParameterFileBytes EncodeParameterFile(const PulseDescription& description, uint16_t portAddress) {
  return EncodeParameterFile(ParameterFileValues{portAddress, WholeMicroseconds(description.t1),
                                                 WholeMicroseconds(description.t2)});
}

void WriteParameterFile(Files& files, const ParameterFileBytes& bytes) {
  files.ReplaceFile(kParameterFileName, bytes);
}

void ReadBackParameterFile(Files& files, const ParameterFileBytes& written) {
  const std::vector<uint8_t> read = files.ReadBackWritten(kParameterFileName);
  // A short file gets its own code here; a longer one fails the comparison below, which also
  // compares lengths.
  if (read.size() < written.size()) {
    throw ErrorCode(error::kInputPastEndOfFile,
                    "file holds " + std::to_string(read.size()) + " of its 10 bytes");
  }
  if (!std::equal(read.begin(), read.end(), written.begin(), written.end())) {
    throw ErrorCode(error::kDeviceIoError, "file does not hold the 10 bytes just written");
  }
}

void KeepParameterFile(Files& files, const ParameterFileBytes& bytes) {
  // The name is checked first because the read-back follows the file this program wrote, even when
  // the name now belongs to another.
  if (files.StillNamesWritten(kParameterFileName)) {
    const std::vector<uint8_t> held = files.ReadBackWritten(kParameterFileName);
    if (std::equal(held.begin(), held.end(), bytes.begin(), bytes.end())) return;
  }
  WriteParameterFile(files, bytes);
  ReadBackParameterFile(files, bytes);
}

}  // namespace pyx
