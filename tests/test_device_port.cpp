// A unit's port from the paths and locations the systems give for a HID device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/file_open.h"
#include "usb/device_port.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

TEST(DevicePort, LinuxSysfsPathsGiveTheDeepestUsbDevice) {
    struct Case {
        const char* path;
        const char* port;
    } cases[] = {
        // A hidraw node's device, resolved: on a root port, behind one hub, behind two.
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:0416:A316.0007", "1-2"},
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3/1-2.3:1.0/0003:0416:A316.0007",
         "1-2.3"},
        {"/sys/devices/pci0000:00/0000:00:14.0/usb3/3-1/3-1.4/3-1.4.2/3-1.4.2:1.0/"
         "0003:2F7B:0EF1.000A/hidraw/hidraw5",
         "3-1.4.2"},
        // The application's second interface is on the same port.
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3/1-2.3:1.1/0003:2F7B:0EF1.0008",
         "1-2.3"},
        // Bus numbers and ports past 9.
        {"/sys/devices/pci0000:00/0000:00:0d.0/usb12/12-10/12-10.11/12-10.11:1.0/"
         "0003:0416:A316.0010",
         "12-10.11"},
        // The USB device itself, and hidapi's libusb path.
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3", "1-2.3"},
        {"1-2.3:1.0", "1-2.3"},
        // No USB device on the way: a virtual uhid device, an unresolved node, nothing.
        {"/sys/devices/virtual/misc/uhid/0003:0416:A316.0001", ""},
        {"/sys/devices/virtual/misc/uhid/0003:0416:A316.0001/hidraw/hidraw0", ""},
        {"/dev/hidraw3", ""},
        {"", ""},
        // Names that only look close: a root hub, almost a port, almost an interface.
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1", ""},
        {"/sys/devices/platform/1-2x/0003:0416:A316.0001", ""},
        {"/sys/devices/platform/a-2/1-2.:1.0", ""},
        {"/sys/devices/platform/1-2.3:1/0003:0416:A316.0001", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(UsbPortFromSysfsPath(c.path), c.port) << c.path;
}

TEST(DevicePort, HidrawNodesAndTheirPhysicalPath) {
    EXPECT_EQ(HidrawDeviceLink("/dev/hidraw3"), "/sys/class/hidraw/hidraw3/device");
    EXPECT_EQ(HidrawDeviceLink("/dev/hidraw12", "/tmp/sys"),
              "/tmp/sys/class/hidraw/hidraw12/device");
    EXPECT_EQ(HidrawDeviceLink("/dev/hidraw"), "");
    EXPECT_EQ(HidrawDeviceLink("/dev/hidraw3x"), "");
    EXPECT_EQ(HidrawDeviceLink("/dev/../etc/passwd"), "");

    const std::string uevent =
        "DRIVER=hid-generic\nHID_ID=0003:00000416:0000A316\nHID_NAME=WCH ISP\n"
        "HID_PHYS=usb-0000:00:14.0-2.3/"
        "input0\nHID_UNIQ=\nMODALIAS=hid:b0003g0001v00000416p0000A316\n";
    EXPECT_EQ(HidPhysFromUevent(uevent), "usb-0000:00:14.0-2.3/input0");
    EXPECT_EQ(HidPhysFromUevent("HID_PHYS=mira-sim-2\n"), "mira-sim-2");
    EXPECT_EQ(HidPhysFromUevent("HID_PHYS=last-line-without-end"), "last-line-without-end");
    EXPECT_EQ(HidPhysFromUevent("XHID_PHYS=no\nHID_NAME=x\n"), "");
    EXPECT_EQ(HidPhysFromUevent(""), "");
}

TEST(DevicePort, WindowsLocationsAndInstanceIds) {
    struct Case {
        const char* location;
        const char* port;
    } locations[] = {
        {"Port_#0002.Hub_#0001", "hub1-port2"},
        {"Port_#0012.Hub_#0004", "hub4-port12"},
        {"Port_#0002", ""},
        {"Hub_#0001.Port_#0002", ""},
        {"Port_#00x2.Hub_#0001", ""},
        {"USB Composite Device", ""},
        {"", ""},
    };
    for (const Case& c : locations)
        EXPECT_EQ(WindowsPortFromLocation(c.location), c.port) << c.location;

    Case ids[] = {
        // The loader and the application on one port: the same hub-made part.
        {"USB\\VID_0416&PID_A316\\6&2C1B2F0&0&2", "6&2C1B2F0&0&2"},
        {"USB\\VID_2F7B&PID_0EF1\\6&2C1B2F0&0&2", "6&2C1B2F0&0&2"},
        {"usb\\vid_2f7b&pid_0ef1\\6&2c1b2f0&0&2", "6&2C1B2F0&0&2"},
        // A serial number follows the device; an interface's and a HID child's IDs follow the
        // parent's identity, which changes with the switch.
        {"USB\\VID_2F7B&PID_0EF1\\MIRA00123", ""},
        {"USB\\VID_2F7B&PID_0EF1&MI_00\\7&1A2B3C4D&0&0000", ""},
        {"HID\\VID_0416&PID_A316\\7&1A2B3C4D&0&0000", ""},
        {"USB\\ROOT_HUB30\\4&1F2E3D4C&0&0", ""},
        {"USB\\VID_0416&PID_A316", ""},
        {"", ""},
    };
    for (const Case& c : ids)
        EXPECT_EQ(WindowsPortFromInstanceId(c.location), c.port) << c.location;
}

// The node the HID bus stops at walking up from a HID interface, and the port it gives.
TEST(DevicePort, WindowsUsbDeviceNodeAndItsPort) {
    struct Case {
        const char* instanceId;
        const char* location;
        bool usbDevice;
        const char* port;
    } cases[] = {
        // The location wins; the instance ID stands in for a location of another form.
        {"USB\\VID_0416&PID_A316\\6&2C1B2F0&0&2", "Port_#0002.Hub_#0001", true, "hub1-port2"},
        {"USB\\VID_2F7B&PID_0EF1\\6&2C1B2F0&0&2", "Port_#0002.Hub_#0001", true, "hub1-port2"},
        {"USB\\VID_0416&PID_A316\\6&2C1B2F0&0&2", "", true, "6&2C1B2F0&0&2"},
        {"USB\\VID_0416&PID_A316\\6&2C1B2F0&0&2", "Quarn MIRA", true, "6&2C1B2F0&0&2"},
        // A device with a serial number and a location of another form: no port.
        {"USB\\VID_2F7B&PID_0EF1\\MIRA00123", "", true, ""},
        {"USB\\VID_2F7B&PID_0EF1\\MIRA00123", "Port_#0003.Hub_#0002", true, "hub2-port3"},
        // Nodes the walk goes past: a HID child, an interface of a composite device, a hub; and
        // the root. Their location is not a device's port.
        {"HID\\VID_0416&PID_A316\\7&1A2B3C4D&0&0000", "Port_#0002.Hub_#0001", false, ""},
        {"USB\\VID_2F7B&PID_0EF1&MI_00\\7&1A2B3C4D&0&0000", "0000.0014.0000.002.000", false, ""},
        {"USB\\ROOT_HUB30\\4&1F2E3D4C&0&0", "", false, ""},
        {"HTREE\\ROOT\\0", "", false, ""},
        {"USB\\VID_0416&PID_A316\\", "Port_#0002.Hub_#0001", false, ""},
        {"", "", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWindowsUsbDeviceId(c.instanceId), c.usbDevice) << c.instanceId;
        EXPECT_EQ(WindowsUsbDevicePort(c.instanceId, c.location), c.port)
            << c.instanceId << " at " << c.location;
    }
}

TEST(DevicePort, AUnitWithoutAPortIsKnownByItsPhysicalPath) {
    EXPECT_EQ(StationUnitPort("1-2.3", "usb-0000:00:14.0-2.3/input0"), "1-2.3");
    EXPECT_EQ(StationUnitPort("", "mira-sim-2"), "mira-sim-2");
}

#ifndef _WIN32
// A sysfs of its own: class links into a devices tree, as the kernel lays it out.
class StationPortSysfs : public ::testing::Test {
  protected:
    void SetUp() override {
        std::mt19937_64 random{std::random_device{}()};
        root_ = fs::temp_directory_path() / ("station-sys-" + std::to_string(random()));
        fs::create_directories(root_ / "class/hidraw");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // A hid device at devicePath (below root) with its hidraw node name and uevent text.
    void AddHidraw(const std::string& node, const std::string& devicePath,
                   const std::string& uevent) {
        const fs::path device = root_ / devicePath;
        fs::create_directories(device / "hidraw" / node);
        std::ofstream(device / "uevent") << uevent;
        fs::create_directory_symlink(device / "hidraw" / node, root_ / "class/hidraw" / node);
        fs::create_directory_symlink(fs::relative(device, device / "hidraw" / node),
                                     device / "hidraw" / node / "device");
    }
    std::string Root() const { return root_.string(); }
    fs::path root_;
};

TEST_F(StationPortSysfs, UsbPortFirstThenThePhysicalPathOfAVirtualDevice) {
    AddHidraw("hidraw3",
              "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3/1-2.3:1.0/0003:0416:A316.0007",
              "HID_PHYS=usb-0000:00:14.0-2.3/input0\n");
    AddHidraw("hidraw4", "devices/virtual/misc/uhid/0003:0416:A316.0008",
              "HID_NAME=sim\nHID_PHYS=mira-vm-2\n");
    AddHidraw("hidraw5", "devices/virtual/misc/uhid/0003:0416:A316.0009", "HID_NAME=sim\n");
    EXPECT_EQ(LinuxHidrawPort("/dev/hidraw3", Root()), "1-2.3");
    EXPECT_EQ(LinuxHidrawPort("/dev/hidraw4", Root()), "mira-vm-2");
    EXPECT_EQ(LinuxHidrawPort("/dev/hidraw5", Root()), "");
    EXPECT_EQ(LinuxHidrawPort("/dev/hidraw6", Root()), "");  // gone meanwhile
    EXPECT_EQ(LinuxHidrawPort("/dev/input/event3", Root()), "");
}
#endif

}  // namespace
}  // namespace mira::test
