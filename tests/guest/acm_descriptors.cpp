/*
 * Builds the byte blocks written to gadgetfs for a CDC-ACM device: one for the device and one for
 * each endpoint. Linux's descriptor structs are filled in and their bytes appended to a vector, in
 * the order a host parses them. Endpoint serves both kinds of block, so what an endpoint's file is
 * given matches what the configuration announced.
 */
#include "guest/acm_descriptors.h"

#include <linux/usb/cdc.h>
#include <linux/usb/ch9.h>

#include <cstddef>
#include <cstring>

namespace pyx::test {
namespace {

enum class Speed { Full, High };

// The size is passed separately because a struct can be longer than its descriptor:
// usb_endpoint_descriptor has two extra bytes for audio, 9 in all, while USB_DT_ENDPOINT_SIZE is
// 7.
template <typename Descriptor>
void Append(std::vector<uint8_t>& bytes, const Descriptor& descriptor, size_t size) {
  const auto* first = reinterpret_cast<const uint8_t*>(&descriptor);
  bytes.insert(bytes.end(), first, first + size);
}

void AppendTag(std::vector<uint8_t>& bytes, uint32_t tag) {
  uint8_t raw[4];
  std::memcpy(raw, &tag, sizeof raw);  // host order, as gadgetfs reads it
  bytes.insert(bytes.end(), raw, raw + 4);
}

// An address other than the notification endpoint's is taken as bulk, with its interval left at 0.
// Speed changes only the bulk packet size: USB requires 512 bytes at high speed and allows at most
// 64 at full speed.
usb_endpoint_descriptor Endpoint(uint8_t address, Speed speed) {
  usb_endpoint_descriptor endpoint{};
  endpoint.bLength = USB_DT_ENDPOINT_SIZE;
  endpoint.bDescriptorType = USB_DT_ENDPOINT;
  endpoint.bEndpointAddress = address;
  if (address == kNotifyEndpoint) {
    endpoint.bmAttributes = USB_ENDPOINT_XFER_INT;
    endpoint.wMaxPacketSize = 16;  // a serial-state notification is 10 bytes
    // Every microframe (2^(1-1) x 125 us) at high speed, every frame at full speed.
    endpoint.bInterval = 1;
  } else {
    endpoint.bmAttributes = USB_ENDPOINT_XFER_BULK;
    endpoint.wMaxPacketSize = speed == Speed::High ? 512 : 64;
  }
  return endpoint;
}

// Order carries meaning here: the CDC functional descriptors and the endpoints belong to the
// interface descriptor before them. bNumInterfaces and each bNumEndpoints must be kept equal to
// what is appended.
std::vector<uint8_t> Configuration(Speed speed) {
  std::vector<uint8_t> bytes;
  usb_config_descriptor config{};
  config.bLength = USB_DT_CONFIG_SIZE;
  config.bDescriptorType = USB_DT_CONFIG;
  config.bNumInterfaces = 2;
  config.bConfigurationValue = kConfigurationValue;
  config.bmAttributes = USB_CONFIG_ATT_ONE | USB_CONFIG_ATT_SELFPOWER;
  config.bMaxPower = 50;  // 100 mA
  Append(bytes, config, USB_DT_CONFIG_SIZE);

  usb_interface_descriptor communication{};
  communication.bLength = USB_DT_INTERFACE_SIZE;
  communication.bDescriptorType = USB_DT_INTERFACE;
  communication.bInterfaceNumber = 0;
  communication.bNumEndpoints = 1;
  communication.bInterfaceClass = USB_CLASS_COMM;
  communication.bInterfaceSubClass = USB_CDC_SUBCLASS_ACM;
  communication.bInterfaceProtocol = USB_CDC_ACM_PROTO_AT_V25TER;
  Append(bytes, communication, USB_DT_INTERFACE_SIZE);

  usb_cdc_header_desc header{};
  header.bLength = sizeof header;
  header.bDescriptorType = USB_DT_CS_INTERFACE;
  header.bDescriptorSubType = USB_CDC_HEADER_TYPE;
  header.bcdCDC = 0x0110;
  Append(bytes, header, sizeof header);
  usb_cdc_call_mgmt_descriptor callManagement{};
  callManagement.bLength = sizeof callManagement;
  callManagement.bDescriptorType = USB_DT_CS_INTERFACE;
  callManagement.bDescriptorSubType = USB_CDC_CALL_MANAGEMENT_TYPE;
  callManagement.bmCapabilities = 0;
  callManagement.bDataInterface = 1;
  Append(bytes, callManagement, sizeof callManagement);
  usb_cdc_acm_descriptor acm{};
  acm.bLength = sizeof acm;
  acm.bDescriptorType = USB_DT_CS_INTERFACE;
  acm.bDescriptorSubType = USB_CDC_ACM_TYPE;
  // Line coding, control line state and serial state; and SEND_BREAK.
  acm.bmCapabilities = USB_CDC_CAP_LINE | USB_CDC_CAP_BRK;
  Append(bytes, acm, sizeof acm);
  usb_cdc_union_desc cdcUnion{};
  cdcUnion.bLength = sizeof cdcUnion;
  cdcUnion.bDescriptorType = USB_DT_CS_INTERFACE;
  cdcUnion.bDescriptorSubType = USB_CDC_UNION_TYPE;
  // These two must match the bInterfaceNumber values, since the union tells a host driver which
  // data interface goes with the communication one.
  cdcUnion.bMasterInterface0 = 0;
  cdcUnion.bSlaveInterface0 = 1;
  Append(bytes, cdcUnion, sizeof cdcUnion);
  Append(bytes, Endpoint(kNotifyEndpoint, speed), USB_DT_ENDPOINT_SIZE);

  usb_interface_descriptor data{};
  data.bLength = USB_DT_INTERFACE_SIZE;
  data.bDescriptorType = USB_DT_INTERFACE;
  data.bInterfaceNumber = 1;
  data.bNumEndpoints = 2;
  data.bInterfaceClass = USB_CLASS_CDC_DATA;
  Append(bytes, data, USB_DT_INTERFACE_SIZE);
  Append(bytes, Endpoint(kBulkInEndpoint, speed), USB_DT_ENDPOINT_SIZE);
  Append(bytes, Endpoint(kBulkOutEndpoint, speed), USB_DT_ENDPOINT_SIZE);

  // The length is known only now, so it is patched into the configuration descriptor at the front:
  // 9 + 9 + 5 + 5 + 4 + 5 + 7 + 9 + 7 + 7 = 67 bytes. Anything appended after this would not be
  // counted.
  const uint16_t total = static_cast<uint16_t>(bytes.size());
  std::memcpy(bytes.data() + offsetof(usb_config_descriptor, wTotalLength), &total, 2);
  return bytes;
}

}  // namespace

// The tag's 4 bytes, two configurations of 67 and a device descriptor of 18 make 156 bytes.
std::vector<uint8_t> DeviceConfiguration() {
  std::vector<uint8_t> bytes;
  AppendTag(bytes, 0);
  for (Speed speed : {Speed::Full, Speed::High}) {
    std::vector<uint8_t> config = Configuration(speed);
    bytes.insert(bytes.end(), config.begin(), config.end());
  }
  usb_device_descriptor device{};
  device.bLength = USB_DT_DEVICE_SIZE;
  device.bDescriptorType = USB_DT_DEVICE;
  device.bcdUSB = 0x0200;
  device.bDeviceClass = USB_CLASS_COMM;
  device.bMaxPacketSize0 = 64;  // gadgetfs puts in the controller's own
  // The Linux Foundation's identifiers for a gadget; no string descriptors, so the host asks
  // for none.
  device.idVendor = 0x1d6b;
  device.idProduct = 0x0104;
  device.bcdDevice = 0x0100;
  device.bNumConfigurations = 1;
  Append(bytes, device, USB_DT_DEVICE_SIZE);
  return bytes;
}

// The result is 18 bytes, the tag and two descriptors of 7. The pair differs for a bulk endpoint,
// 64 against 512 bytes a packet, and is identical for the notification endpoint.
std::vector<uint8_t> EndpointConfiguration(uint8_t address) {
  std::vector<uint8_t> bytes;
  AppendTag(bytes, 1);
  Append(bytes, Endpoint(address, Speed::Full), USB_DT_ENDPOINT_SIZE);
  Append(bytes, Endpoint(address, Speed::High), USB_DT_ENDPOINT_SIZE);
  return bytes;
}

}  // namespace pyx::test
