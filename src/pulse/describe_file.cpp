#include "pulse/describe_file.h"

#include "handover/parameter_file.h"

namespace pyx {

void SaveDescription(Files& files, const PortTable& portTable,
                     const PulseDescription& description) {
  const ParameterFileBytes bytes =
      EncodeParameterFile(description, portTable.entry(description.port));
  WriteParameterFile(files, bytes);
  ReadBackParameterFile(files, bytes);
}

}  // namespace pyx
