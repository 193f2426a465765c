#pragma once
// The parameter file "file": the 10 bytes that carry a pulse description to tocsa.com.
//
//   offset 0-1  the PortTable entry of the port (modem control register address), low byte first
//   offset 2-5  t1 in whole microseconds, unsigned 32-bit, least significant byte first
//   offset 6-9  t2 the same way
//
// No header, no line end; every byte value is written unchanged.

#include <array>
#include <cstdint>

#include "handover/pulse_description.h"
#include "platform/services/files.h"

namespace pyx {

inline constexpr char kParameterFileName[] = "file";
using ParameterFileBytes = std::array<uint8_t, 10>;

// The nearest whole number, a value halfway between two going to the even one.
double RoundHalfToEven(double value);
// A time as the generator runs it: RoundHalfToEven, which must fit 32 bits unsigned (else
// overflow, code 6).
uint32_t WholeMicroseconds(double microseconds);

ParameterFileBytes EncodeParameterFile(const PulseDescription& description, uint16_t portAddress);

// Replaces "file" with the bytes: afterwards it holds the old file or the new one whole.
void WriteParameterFile(Files& files, const ParameterFileBytes& bytes);
// Reads "file" in binary and checks that it holds exactly the bytes written: a shorter file is
// input past end of file (62), any other difference a device I/O error (57).
void ReadBackParameterFile(Files& files, const ParameterFileBytes& written);

}  // namespace pyx
