#pragma once
// The descriptors of the guest's own USB CDC-ACM device, as gadgetfs takes them: the device,
// its one configuration at full and at high speed (a communication interface with the CDC
// functional descriptors and an interrupt IN endpoint for the serial-state notifications, and a
// data interface with bulk IN and OUT), and each endpoint's pair of descriptors.

#include <cstdint>
#include <vector>

namespace pyx::test {

// The endpoints, at the addresses of dummy_udc's fixed-function endpoints of the same names.
inline constexpr uint8_t kNotifyEndpoint = 0x85;   // ep5in-int
inline constexpr uint8_t kBulkInEndpoint = 0x81;   // ep1in-bulk
inline constexpr uint8_t kBulkOutEndpoint = 0x02;  // ep2out-bulk
inline constexpr uint8_t kConfigurationValue = 1;

// What /dev/gadget/<controller> is written first: tag 0, the full-speed configuration, the
// high-speed one, the device descriptor.
std::vector<uint8_t> DeviceConfiguration();

// What an endpoint's file is written once the host has set the configuration: tag 1, the
// full-speed endpoint descriptor, the high-speed one.
std::vector<uint8_t> EndpointConfiguration(uint8_t address);

// The notification endpoint's polling interval at high speed, as its descriptor gives it:
// one microframe, which is also how often dummy_hcd's schedule runs.
inline constexpr int64_t kNotifyIntervalNs = 125000;

}  // namespace pyx::test
