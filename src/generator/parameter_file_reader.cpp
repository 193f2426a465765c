#include "generator/parameter_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "toolkit/number_text.h"

namespace pyx::generator {
namespace {

constexpr const char* kDescribeAgain = "describe the pulse train again with pyx (Describe)";

uint32_t LittleEndian32(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

std::string BoundSlots(const std::array<uint16_t, 4>& slotBaseAddresses) {
  std::string list;
  for (int slot = 0; slot < 4; ++slot) {
    if (slotBaseAddresses[slot] == 0) continue;
    if (!list.empty()) list += ", ";
    list += "COM" + std::to_string(slot + 1) + " at " + HexWithH(slotBaseAddresses[slot] + 4u);
  }
  return list.empty() ? "no COM slot is bound" : "bound are " + list;
}

// Up to one byte more than a parameter file holds, from the start of the open regular file
// (pyx's descriptor stands at the end of what it wrote).
std::vector<uint8_t> ReadAndClose(int fd, const std::string& name) {
  std::vector<uint8_t> bytes(kParameterFileSize + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      close(fd);
      throw UnusableParameters("cannot read the parameter file " + name + ": " +
                               std::strerror(saved) + "; " + kDescribeAgain);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  return bytes;
}

// The descriptor pyx left open, when it is the parameter file pyx wrote in the folder: the
// regular file that "file" names, or one that has lost its name since, on the folder's file
// system (another pyx put its own "file" in its place). A number that names anything else
// (left over in the environment, say) is not taken.
std::optional<int> HandedOverFile(const std::string& folder, const Environment& environment) {
  const std::optional<std::string> number = environment.get(kParameterFileHandOverVariable);
  if (!number || number->empty() || number->size() > 9 ||
      number->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int fd = std::stoi(*number);
  struct stat handed {}, named {}, place {};
  if (fstat(fd, &handed) != 0 || !S_ISREG(handed.st_mode)) return std::nullopt;
  if (stat((folder + "/" + kParameterFileName).c_str(), &named) == 0 &&
      named.st_dev == handed.st_dev && named.st_ino == handed.st_ino)
    return fd;
  if (handed.st_nlink == 0 && stat(folder.c_str(), &place) == 0 && place.st_dev == handed.st_dev)
    return fd;
  return std::nullopt;
}

}  // namespace

std::vector<uint8_t> ReadParameterBytes(const std::string& folder,
                                        const Environment& environment) {
  const std::string path = folder + "/" + kParameterFileName;
  const std::string name = std::string("\"") + kParameterFileName + "\"";
  if (const std::optional<int> handed = HandedOverFile(folder, environment))
    return ReadAndClose(*handed, name);
  // Non-blocking, so that a named pipe of that name cannot hold the start up.
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) {
      throw UnusableParameters("there is no parameter file " + name +
                               " in this folder; describe the pulse train with pyx (Describe), "
                               "which writes it and starts tocsa.com here");
    }
    throw UnusableParameters("cannot open the parameter file " + name + ": " +
                             std::strerror(errno) + "; " + kDescribeAgain);
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    throw UnusableParameters("the parameter file " + name + " is not a regular file; remove it and " +
                             kDescribeAgain);
  }
  return ReadAndClose(fd, name);
}

GeneratorParameters ParseParameters(std::span<const uint8_t> bytes,
                                    const std::array<uint16_t, 4>& slotBaseAddresses) {
  const std::string name = std::string("\"") + kParameterFileName + "\"";
  if (bytes.size() != kParameterFileSize) {
    const std::string size = bytes.size() > kParameterFileSize
                                 ? "more than " + std::to_string(kParameterFileSize) + " bytes"
                                 : std::to_string(bytes.size()) + " bytes";
    throw UnusableParameters("the parameter file " + name + " holds " + size + ", not " +
                             std::to_string(kParameterFileSize) + "; " + kDescribeAgain);
  }
  GeneratorParameters parameters;
  parameters.modemControlAddress = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  parameters.t1Us = LittleEndian32(bytes.subspan(2, 4));
  parameters.t2Us = LittleEndian32(bytes.subspan(6, 4));
  for (int slot = 0; slot < 4 && parameters.port == 0; ++slot) {
    const uint16_t base = slotBaseAddresses[slot];
    if (base != 0 && static_cast<uint16_t>(base + 4) == parameters.modemControlAddress)
      parameters.port = slot + 1;
  }
  if (parameters.port == 0) {
    throw UnusableParameters(
        "the parameter file " + name + " names the port address " +
        HexWithH(parameters.modemControlAddress) +
        ", which is no COM slot's modem control register (" + BoundSlots(slotBaseAddresses) +
        "); bind the slot with PYX_COM1..PYX_COM4 or " + kDescribeAgain);
  }
  for (auto [label, value] : {std::pair{"t1", parameters.t1Us}, std::pair{"t2", parameters.t2Us}}) {
    if (value == 0) {
      throw UnusableParameters("the parameter file " + name + " gives " + label +
                               " = 0 µs, but t1 and t2 must be at least 1 µs; " + kDescribeAgain);
    }
  }
  return parameters;
}

}  // namespace pyx::generator
