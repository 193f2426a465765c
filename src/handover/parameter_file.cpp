/*
 * Turns a pulse description into ten bytes and gets them into the file. Both times pass through
 * WholeMicroseconds, which rounds and range-checks them before they are laid out.
 * KeepParameterFile leaves a file that already holds the bytes alone; otherwise it writes them,
 * then reads them back to check.
 */
#include "handover/parameter_file.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/services/error_code.h"

namespace pyx {
namespace {

void PutLittleEndian(ParameterFileBytes& bytes, size_t offset, uint32_t value) {
  // 1000 (0x3E8) is stored as E8 03 00 00.
  for (size_t k = 0; k < 4; ++k) bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}

}  // namespace

double RoundHalfToEven(double value) {
  if (!std::isfinite(value)) return value;
  const double below = std::floor(value);
  const double rest = value - below;  // exact for every double
  if (rest < 0.5) return below;
  if (rest > 0.5) return below + 1;
  // Ties only: 2.5 has 2 below it and gives 2, 3.5 has 3 and gives 4.
  return std::fmod(below, 2) == 0 ? below : below + 1;
}

uint32_t WholeMicroseconds(double microseconds) {
  const double whole = RoundHalfToEven(microseconds);
  // Tested after rounding: -0.5 becomes 0 and passes, 4294967295.5 becomes 4294967296 and throws.
  // The negated form makes NaN throw too.
  if (!(whole >= 0 && whole <= 4294967295.0)) {
    throw ErrorCode(error::kOverflow, "time " + std::to_string(microseconds) + " microseconds");
  }
  return static_cast<uint32_t>(whole);
}

ParameterFileBytes EncodeParameterFile(const PulseDescription& description, uint16_t portAddress) {
  ParameterFileBytes bytes{};
  bytes[0] = static_cast<uint8_t>(portAddress & 0xFF);
  bytes[1] = static_cast<uint8_t>(portAddress >> 8);
  PutLittleEndian(bytes, 2, WholeMicroseconds(description.t1));
  PutLittleEndian(bytes, 6, WholeMicroseconds(description.t2));
  return bytes;
}

void WriteParameterFile(Files& files, const ParameterFileBytes& bytes) {
  files.ReplaceFile(kParameterFileName, bytes);
}

void ReadBackParameterFile(Files& files, const ParameterFileBytes& written) {
  const std::vector<uint8_t> read = files.ReadBackWritten(kParameterFileName);
  if (read.size() < written.size()) {
    throw ErrorCode(error::kInputPastEndOfFile,
                    "file holds " + std::to_string(read.size()) + " of its 10 bytes");
  }
  // A longer file fails here, since the four-iterator form compares lengths as well.
  if (!std::equal(read.begin(), read.end(), written.begin(), written.end())) {
    throw ErrorCode(error::kDeviceIoError, "file does not hold the 10 bytes just written");
  }
}

void KeepParameterFile(Files& files, const ParameterFileBytes& bytes) {
  if (files.StillNamesWritten(kParameterFileName)) {
    const std::vector<uint8_t> held = files.ReadBackWritten(kParameterFileName);
    if (std::equal(held.begin(), held.end(), bytes.begin(), bytes.end())) return;
  }
  WriteParameterFile(files, bytes);
  ReadBackParameterFile(files, bytes);
}

}  // namespace pyx
