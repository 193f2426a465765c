#pragma once
// The parameter file "file": the 10 bytes that carry a pulse description to tocsa.com.
//
//   offset 0-1  the PortTable entry of the port (modem control register address), low byte first
//   offset 2-5  t1 in whole microseconds, unsigned 32-bit, least significant byte first
//   offset 6-9  t2 the same way
//
// No header, no line end; every byte value is written unchanged. pyx encodes it, tocsa.com
// decodes it, both here, and both hold the times to the limits below.

#include <array>
#include <cstdint>
#include <span>

#include "pulse_train/pulse_description.h"
#include "platform/services/files.h"

namespace pyx {

inline constexpr char kParameterFileName[] = "file";
// The descriptor of the "file" pyx wrote, left open for tocsa.com across the hand-over: the
// generator runs what pyx wrote and showed, even if another pyx in the folder has written its
// own "file" since.
inline constexpr char kParameterFileHandOverVariable[] = "PYX_PARAMETER_FILE_FD";
inline constexpr size_t kParameterFileSize = 10;
using ParameterFileBytes = std::array<uint8_t, kParameterFileSize>;

// The times a pulse train may have, in whole microseconds: what Describe accepts and what
// tocsa.com's --t1 and --t2 take. A file may hold any 32-bit time but 0, and runs it as it is.
inline constexpr uint32_t kShortestTimeUs = 1;
inline constexpr uint32_t kLongestTimeUs = 2146999999;

// What the 10 bytes say.
struct ParameterFileValues {
  uint16_t modemControlAddress = 0;
  uint32_t t1Us = 0;
  uint32_t t2Us = 0;
  bool operator==(const ParameterFileValues&) const = default;
};

ParameterFileBytes EncodeParameterFile(const ParameterFileValues& values);
ParameterFileValues DecodeParameterFile(std::span<const uint8_t, kParameterFileSize> bytes);

// The nearest whole number, a value halfway between two going to the even one.
double RoundHalfToEven(double value);
// A time as the generator runs it: RoundHalfToEven, which must fit 32 bits unsigned (else
// overflow, code 6).
uint32_t WholeMicroseconds(double microseconds);

// The description's times as whole microseconds (WholeMicroseconds) with the port's address.
ParameterFileBytes EncodeParameterFile(const PulseDescription& description, uint16_t portAddress);

// Replaces "file" with the bytes: afterwards it holds the old file or the new one whole.
void WriteParameterFile(Files& files, const ParameterFileBytes& bytes);
// Reads back the "file" just written, in binary, and checks that it holds exactly the bytes
// written: a shorter file is input past end of file (62), any other difference a device I/O
// error (57). It is the file this program wrote that is read, whatever another program has
// put under the name since.
void ReadBackParameterFile(Files& files, const ParameterFileBytes& written);
// Just before the hand-over: when "file" is no longer the file this program wrote with these
// bytes (another pyx in the folder wrote its own since), writes and reads it back again, so
// that a generator reading "file" runs the train this program shows.
void KeepParameterFile(Files& files, const ParameterFileBytes& bytes);

}  // namespace pyx
