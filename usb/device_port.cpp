/*
 * Boils what Linux or Windows tells about a USB device's place down to one short port text. On
 * Linux a node name becomes a sysfs link, the resolved link is cut at its slashes and the deepest
 * USB device name wins, with the HID_PHYS text as fallback. On Windows the location text is tried
 * first, then the instance ID. A form that is not recognised gives an empty string, and the
 * fallbacks are chosen by testing for that. Only LinuxHidrawPort reads the file system; the rest
 * is string work.
 */
#include "usb/device_port.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/file_open.h"
#include "base/regular_file.h"

namespace mira {

namespace fs = std::filesystem;

namespace {

// Tests the half-open range [from, to), which must lie within s. An empty range is false, which is
// what rejects "1-", "1-2..3" and a bare "hidraw".
bool AllDigits(const std::string& s, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// "1-2.3" (a USB device as sysfs names it: bus, then the port at each hub), or "1-2.3:1.0" (one
// of its interfaces: configuration.interface): the device's name, else empty.
std::string UsbDeviceName(const std::string& part) {
    const size_t colon = part.find(':');
    const std::string device = part.substr(0, colon);
    // The check after the colon also turns away other sysfs names: "0000:00:14.0" leaves
    // "00:14.0", and "00:14" before the dot is not all digits.
    if (colon != std::string::npos) {
        const std::string tail = part.substr(colon + 1);
        const size_t dot = tail.find('.');
        if (dot == std::string::npos || !AllDigits(tail, 0, dot) ||
            !AllDigits(tail, dot + 1, tail.size()))
            return {};
    }
    const size_t dash = device.find('-');
    if (dash == std::string::npos || !AllDigits(device, 0, dash)) return {};
    size_t from = dash + 1;
    // One port number per turn: "1-2.3" checks "2", moves past the dot, checks "3" and, with no
    // dot left, returns the whole name.
    for (;;) {
        const size_t dot = device.find('.', from);
        const size_t end = dot == std::string::npos ? device.size() : dot;
        if (!AllDigits(device, from, end)) return {};
        if (dot == std::string::npos) return device;
        from = dot + 1;
    }
}

// The decimal number after prefix at the start of text ("Port_#0002" -> 2); -1 when absent.
long NumberAfter(const std::string& text, const std::string& prefix) {
    if (text.compare(0, prefix.size(), prefix) != 0) return -1;
    // Nine digits at most keep the value below 2,147,483,647, so std::stol cannot throw even where
    // long has 32 bits.
    if (!AllDigits(text, prefix.size(), text.size()) || text.size() - prefix.size() > 9) return -1;
    return std::stol(text.substr(prefix.size()));
}

std::string UpperAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string UsbPortFromSysfsPath(const std::string& path) {
    std::string port;
    size_t from = 0;
    // from may equal the size after a trailing slash; substr then gives an empty piece, which is
    // no device name, and the next step ends the loop.
    while (from <= path.size()) {
        size_t slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        const std::string name = UsbDeviceName(path.substr(from, slash - from));
        if (!name.empty()) port = name;  // the deepest one: the adapter, not the hubs before it
        from = slash + 1;
    }
    return port;
}

std::string HidrawDeviceLink(const std::string& devNode, const std::string& sysRoot) {
    const size_t slash = devNode.find_last_of('/');
    const std::string name = slash == std::string::npos ? devNode : devNode.substr(slash + 1);
    if (name.compare(0, 6, "hidraw") != 0 || !AllDigits(name, 6, name.size())) return {};
    return sysRoot + "/class/hidraw/" + name + "/device";
}

std::string HidPhysFromUevent(const std::string& ueventText) {
    static const std::string key = "HID_PHYS=";
    size_t at = 0;
    while (at < ueventText.size()) {
        size_t end = ueventText.find('\n', at);
        if (end == std::string::npos) end = ueventText.size();
        // Compared at line starts only, so the key inside another value does not count. The key
        // holds no newline, so a match ends at or before end and the length cannot wrap.
        if (ueventText.compare(at, key.size(), key) == 0)
            return ueventText.substr(at + key.size(), end - at - key.size());
        at = end + 1;
    }
    return {};
}

std::string LinuxHidrawPort(const std::string& devNode, const std::string& sysRoot) {
    const std::string link = HidrawDeviceLink(devNode, sysRoot);
    if (link.empty()) return {};
    std::error_code ec;
    // The link's own text names no USB device; only the resolved path does. With the error code, a
    // node that has vanished gives an empty port instead of an exception.
    const fs::path device = fs::canonical(PathFromUtf8(link), ec);
    if (ec) return {};
    std::string port = UsbPortFromSysfsPath(Utf8FromPath(device));
    if (!port.empty()) return port;
    std::string uevent, why;
    if (ReadRegularFile(Utf8FromPath(device / "uevent"), 64 * 1024, uevent, why) !=
        RegularFileRead::Done)
        return {};
    return HidPhysFromUevent(uevent);
}

std::string WindowsPortFromLocation(const std::string& location) {
    const size_t dot = location.find('.');
    if (dot == std::string::npos) return {};
    const long port = NumberAfter(location.substr(0, dot), "Port_#");
    const long hub = NumberAfter(location.substr(dot + 1), "Hub_#");
    if (port < 0 || hub < 0) return {};
    return "hub" + std::to_string(hub) + "-port" + std::to_string(port);
}

bool IsWindowsUsbDeviceId(const std::string& instanceId) {
    // USB\VID_xxxx&PID_xxxx\<unique part>, without an interface's &MI_nn.
    const std::string upper = UpperAscii(instanceId);
    const size_t first = upper.find('\\');
    const size_t last = upper.rfind('\\');
    // first equals last when there is one backslash or none, so last is a real position by the
    // time last + 1 is looked at.
    if (upper.compare(0, 4, "USB\\") != 0 || first == last || last + 1 == upper.size())
        return false;
    const std::string hardware = upper.substr(first + 1, last - first - 1);
    return hardware.compare(0, 4, "VID_") == 0 && hardware.find("&PID_") != std::string::npos &&
           hardware.find("&MI_") == std::string::npos;
}

std::string WindowsPortFromInstanceId(const std::string& instanceId) {
    // The unique part the hub driver made ("6&2C1B2F0&0&2"), not a serial number (no '&').
    if (!IsWindowsUsbDeviceId(instanceId)) return {};
    const std::string unique = UpperAscii(instanceId.substr(instanceId.rfind('\\') + 1));
    if (unique.find('&') == std::string::npos) return {};
    return unique;
}

std::string WindowsUsbDevicePort(const std::string& instanceId, const std::string& location) {
    // Checked before the location is used, so an interface or HID child gets no port even if its
    // location text would parse.
    if (!IsWindowsUsbDeviceId(instanceId)) return {};
    const std::string port = WindowsPortFromLocation(location);
    return port.empty() ? WindowsPortFromInstanceId(instanceId) : port;
}

}  // namespace mira
