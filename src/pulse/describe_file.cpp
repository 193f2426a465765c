/*
 * Encodes a description, writes the bytes and rereads them, returning them only if no step threw;
 * the port picks the address.
 */
#include "pulse/describe_file.h"

namespace pyx {

ParameterFileBytes SaveDescription(Files& files, const PortTable& portTable,
                                   const PulseDescription& description) {
  const ParameterFileBytes bytes =
      EncodeParameterFile(description, portTable.entry(description.port));
  WriteParameterFile(files, bytes);
  ReadBackParameterFile(files, bytes);
  return bytes;
}

}  // namespace pyx
