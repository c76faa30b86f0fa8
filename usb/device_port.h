// A device's port: the text that names a HID device's place on the bus. It stays the same while an
// adapter switches between its application and its loader (a new USB device each time), and
// changes when it is plugged in elsewhere, so the station knows a unit by it.
#pragma once

#include <string>

namespace mira {

// The USB port of a Linux device path: "1-2.3" (bus 1, root port 2, hub port 3) from the
// deepest USB device the path passes, as sysfs names it. Takes the resolved sysfs path of a
// hidraw node's device ("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3/1-2.3:1.0/
// 0003:0416:A316.0007"), anything below it (".../hidraw/hidraw3"), or hidapi's libusb path
// ("1-2.3:1.0"). Empty when the path passes no USB device: a virtual one
// ("/sys/devices/virtual/misc/uhid/0003:0416:A316.0001"), or a "/dev/hidraw3" not resolved.
std::string UsbPortFromSysfsPath(const std::string& path);

// Where the sysfs link of a hidraw node's device is: "/dev/hidraw3" ->
// "/sys/class/hidraw/hidraw3/device" (sysRoot "/sys"). Empty when the node is not a hidraw node.
std::string HidrawDeviceLink(const std::string& devNode, const std::string& sysRoot = "/sys");

// The HID_PHYS value of a HID device's uevent text ("usb-0000:00:14.0-2.3/input0"; for a uhid
// device whatever its maker set); empty when it has none.
std::string HidPhysFromUevent(const std::string& ueventText);

// The port of a Linux hidraw node ("/dev/hidraw3"), read from sysfs under sysRoot ("/sys"): its
// USB port, else its device's HID_PHYS. Empty when neither can be read.
std::string LinuxHidrawPort(const std::string& devNode, const std::string& sysRoot = "/sys");

// The port of a Windows USB device from its location information ("Port_#0002.Hub_#0001" ->
// "hub1-port2"). Empty for any other form.
std::string WindowsPortFromLocation(const std::string& location);

// The port of a Windows USB device from its instance ID, when the system made that ID from the
// parent hub and the port ("USB\VID_0416&PID_A316\6&2C1B2F0&0&2" -> "6&2C1B2F0&0&2", the same for
// the loader and the application on one port). Empty when the ID is the device's serial number
// (it follows the device, not the port), or not a whole USB device's (an interface, a HID child).
std::string WindowsPortFromInstanceId(const std::string& instanceId);

// Whether a Windows instance ID is a whole USB device's ("USB\VID_0416&PID_A316\..."): not one of
// its interfaces ("...&MI_00\..."), a HID child ("HID\..."), nor a hub ("USB\ROOT_HUB30\...").
bool IsWindowsUsbDeviceId(const std::string& instanceId);

// The port of a Windows USB device: from its location information, else from its instance ID;
// empty when neither tells it. The HID bus walks up from a HID interface's device node to the
// first node whose instance ID IsWindowsUsbDeviceId and asks this of it.
std::string WindowsUsbDevicePort(const std::string& instanceId, const std::string& location);

// The unit's name in the station: its port, else (a virtual device) its physical-path string.
inline std::string StationUnitPort(const std::string& port, const std::string& physicalPath) {
    return port.empty() ? physicalPath : port;
}

}  // namespace mira
