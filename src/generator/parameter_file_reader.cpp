/*
 * Turns the parameter file into checked generator parameters in two steps: one function fetches
 * the raw bytes, the other decodes them and matches the address against the bound COM slots.
 * Neither keeps state, so the caller carries the bytes from the first to the second. Read failures
 * and rejected values leave as UnusableParameters, whose text names the file and ends in what the
 * user can do.
 */
#include "generator/parameter_file_reader.h"

#include "platform/posix/posix_files.h"
#include "platform/services/port_addresses.h"
#include "toolkit/number_text.h"

namespace pyx::generator {
namespace {

constexpr const char* kDescribeAgain = "describe the pulse train again with pyx (Describe)";

// Lists the modem control addresses rather than the bases, so that the user can compare them
// directly with the address the file names. Slots with base 0 are skipped but still counted: with
// only the second bound, the list reads "COM2 at" and its address.
std::string BoundSlots(const std::array<uint16_t, 4>& slotBaseAddresses) {
  std::string list;
  for (int slot = 0; slot < 4; ++slot) {
    if (slotBaseAddresses[slot] == 0) continue;
    if (!list.empty()) list += ", ";
    list += "COM" + std::to_string(slot + 1) + " at " +
            HexWithH(ModemControlAddress(slotBaseAddresses[slot]));
  }
  return list.empty() ? "no COM slot is bound" : "bound are " + list;
}

}  // namespace

std::vector<uint8_t> ReadParameterBytes(const std::string& folder,
                                        const Environment& environment) {
  const std::string name = std::string("\"") + kParameterFileName + "\"";
  try {
    const PassedOnFile handedOver{kParameterFileName, kParameterFileHandOverVariable, environment};
    return ReadPassedOnFile(folder, handedOver, kParameterFileSize + 1);
  } catch (const PassedOnFileUnreadable& failure) {
    // Only the wording depends on the reason. CannotRead leaves the switch for the throw below it,
    // so each path through this handler ends in an exception and no empty vector is returned.
    switch (failure.why) {
      case PassedOnFileUnreadable::Why::Missing:
        throw UnusableParameters("there is no parameter file " + name +
                                 " in this folder; describe the pulse train with pyx (Describe), "
                                 "which writes it and starts tocsa.com here");
      case PassedOnFileUnreadable::Why::NotRegular:
        throw UnusableParameters("the parameter file " + name +
                                 " is not a regular file; remove it and " + kDescribeAgain);
      case PassedOnFileUnreadable::Why::CannotOpen:
        throw UnusableParameters("cannot open the parameter file " + name + ": " + failure.what() +
                                 "; " + kDescribeAgain);
      case PassedOnFileUnreadable::Why::CannotRead:
        break;
    }
    throw UnusableParameters("cannot read the parameter file " + name + ": " + failure.what() +
                             "; " + kDescribeAgain);
  }
}

GeneratorParameters ParseParameters(std::span<const uint8_t> bytes,
                                    const std::array<uint16_t, 4>& slotBaseAddresses) {
  const std::string name = std::string("\"") + kParameterFileName + "\"";
  // This check has to precede the decoding: first<kParameterFileSize>() on a shorter span is
  // undefined behaviour. An empty file is refused here too, as "0 bytes".
  if (bytes.size() != kParameterFileSize) {
    // The reader stops one byte past the right size, so the true length of a longer file is
    // unknown and only "more than" can be said.
    const std::string size = bytes.size() > kParameterFileSize
                                 ? "more than " + std::to_string(kParameterFileSize) + " bytes"
                                 : std::to_string(bytes.size()) + " bytes";
    throw UnusableParameters("the parameter file " + name + " holds " + size + ", not " +
                             std::to_string(kParameterFileSize) + "; " + kDescribeAgain);
  }
  const ParameterFileValues values = DecodeParameterFile(bytes.first<kParameterFileSize>());
  GeneratorParameters parameters;
  parameters.modemControlAddress = values.modemControlAddress;
  parameters.t1Us = values.t1Us;
  parameters.t2Us = values.t2Us;
  // Slot indexes count from 0 and ports from 1, so index 2 becomes port 3. Without a match port
  // keeps its initial 0, which the next check takes as no slot found.
  if (const std::optional<size_t> slot =
          SlotOfModemControl(slotBaseAddresses, parameters.modemControlAddress))
    parameters.port = static_cast<int>(*slot) + 1;
  if (parameters.port == 0) {
    throw UnusableParameters(
        "the parameter file " + name + " names the port address " +
        HexWithH(parameters.modemControlAddress) +
        ", which is no COM slot's modem control register (" + BoundSlots(slotBaseAddresses) +
        "); bind the slot with PYX_COM1..PYX_COM4 or " + kDescribeAgain);
  }
  // t1 is tested first, so when both are too short the message names t1 alone. A time equal to
  // kShortestTimeUs passes.
  for (auto [label, value] : {std::pair{"t1", parameters.t1Us}, std::pair{"t2", parameters.t2Us}}) {
    if (value < kShortestTimeUs) {
      throw UnusableParameters("the parameter file " + name + " gives " + label + " = " +
                               std::to_string(value) + " µs, but t1 and t2 must be at least " +
                               std::to_string(kShortestTimeUs) + " µs; " + kDescribeAgain);
    }
  }
  return parameters;
}

}  // namespace pyx::generator
