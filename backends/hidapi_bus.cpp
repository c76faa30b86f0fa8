/*
 * Lists and opens HID devices through hidapi and turns their input reports into the layout the
 * rest of the program reads. The bus starts the library when constructed and ends it when
 * destroyed; in between, a listing supplies the path that opening needs. Opening settles once
 * whether the device numbers its reports, from its report descriptor or else from its vendor and
 * product IDs, and the device object applies that answer to each successful read. Failed calls are
 * reported as errno values.
 */
#include "backends/hidapi_bus.h"

#include <hidapi.h>

#if defined(__unix__)
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "usb/device_port.h"
#include "usb/hid_report_layout.h"

namespace mira {
namespace {

// hidraw hands over at most this much per report.
constexpr size_t kMaxReport = 4096;

std::optional<std::vector<uint8_t>> ReadReportDescriptor([[maybe_unused]] hid_device* dev,
                                                         [[maybe_unused]] const std::string& path) {
#if HID_API_VERSION >= HID_API_MAKE_VERSION(0, 14, 0)
    // Sized for the longest descriptor hidapi returns, then cut to the n bytes it wrote.
    std::vector<uint8_t> d(HID_API_MAX_REPORT_DESCRIPTOR_SIZE);
    const int n = hid_get_report_descriptor(dev, d.data(), d.size());
    if (n < 0) return std::nullopt;
    d.resize(static_cast<size_t>(n));
    return d;
#elif defined(__linux__)
    // hidraw paths are device nodes (/dev/hidrawN); sysfs has the node's descriptor.
    const auto node = std::filesystem::path(path).filename();
    // For /dev/hidraw3 this reads /sys/class/hidraw/hidraw3/device/report_descriptor.
    std::ifstream in(
        std::filesystem::path("/sys/class/hidraw") / node / "device" / "report_descriptor",
        std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> d{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // An empty read counts as no descriptor, so Open falls back on the IDs.
    if (d.empty()) return std::nullopt;
    return d;
#else
    return std::nullopt;
#endif
}

class HidapiDevice : public HidDevice {
  public:
    // Takes ownership of dev, which the destructor closes.
    HidapiDevice(hid_device* dev, bool numbered) : dev_(dev), numbered_(numbered) {}
    ~HidapiDevice() override { hid_close(dev_); }

    bool Write(const uint8_t* report, size_t length) override {
        // Already in hidapi's layout: byte 0 is the report ID, 0 when reports are not numbered.
        errno = 0;
        // With errno cleared first, a failure that sets none is stored as 0, not as some earlier
        // call's code. A later success leaves lastError_ as it was.
        if (hid_write(dev_, report, length) >= 0) return true;
        lastError_ = errno;
        return false;
    }

    HidReadResult Read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
        errno = 0;
        // Any negative timeout becomes -1, hidapi's value for waiting without limit; 0 only polls.
        const int n = hid_read_timeout(dev_, raw_, sizeof raw_, timeoutMs < 0 ? -1 : timeoutMs);
        if (n < 0) return HidReadResult{HidReadStatus::Error, 0, errno};
        if (n == 0) return HidReadResult{HidReadStatus::Timeout, 0, 0};
        // The report lands in raw_ first because hidapi puts an ID byte in front only when reports
        // are numbered; the length returned is what was placed in buffer, not n.
        const size_t placed =
            NormaliseInputReport(numbered_, raw_, static_cast<size_t>(n), buffer, capacity);
        return HidReadResult{HidReadStatus::Ok, placed, 0};
    }

    int LastErrorCode() const override { return lastError_; }

  private:
    hid_device* dev_;
    bool numbered_;
    int lastError_ = 0;
    uint8_t raw_[kMaxReport];
};

// The device's place on the bus: from sysfs for a hidraw node, from the path itself for libusb's
// "1-2.3:1.0"; empty elsewhere.
std::string PortOf(const std::string& path) {
#if defined(__linux__)
    // Searching backwards from position 0 can match only there, so this is a prefix test.
    if (path.rfind("/dev/", 0) == 0) return LinuxHidrawPort(path);
    return UsbPortFromSysfsPath(path);
#else
    (void)path;
    return {};
#endif
}

// hidapi's wide strings (UTF-32 on Linux) as UTF-8; null as empty.
std::string Utf8FromWide(const wchar_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        const auto c = static_cast<uint32_t>(*text);
        // Picks the length by code point: U+00E9 takes the two-byte branch and gives C3 A9. Values
        // from 0x110000 up add nothing.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

HidapiBus::HidapiBus() : initialised_(hid_init() == 0) {}

HidapiBus::~HidapiBus() {
    if (initialised_) hid_exit();
}

std::vector<HidInterfaceInfo> HidapiBus::Enumerate(uint16_t vendorId) {
    std::vector<HidInterfaceInfo> list;
    if (!initialised_) return list;
    // Product 0 matches every product of the vendor.
    hid_device_info* all = hid_enumerate(vendorId, 0);
    for (const hid_device_info* d = all; d; d = d->next)
        if (d->path)
            list.push_back({d->vendor_id, d->product_id, d->path, PortOf(d->path),
                            Utf8FromWide(d->serial_number)});
    // The nodes and their strings belong to hidapi, so the entries are built before this call.
    hid_free_enumeration(all);
    return list;
}

std::unique_ptr<HidDevice> HidapiBus::Open(const HidInterfaceInfo& info) {
    if (!initialised_) return nullptr;
    errno = 0;
    hid_device* dev = hid_open_path(info.path.c_str());
    if (!dev) {
        // Saved at once, before another call can change errno.
        lastOpenError_ = errno;
#if defined(__unix__)
        // hidapi may not leave open()'s errno: ask the node itself.
        if (lastOpenError_ == 0 && ::access(info.path.c_str(), R_OK | W_OK) != 0)
            lastOpenError_ = errno;
#endif
        return nullptr;
    }
    lastOpenError_ = 0;
    const auto descriptor = ReadReportDescriptor(dev, info.path);
    // A device whose descriptor cannot be read is still opened, with its numbering judged by its
    // IDs.
    const bool numbered = descriptor
                              ? DescriptorUsesReportIds(descriptor->data(), descriptor->size())
                              : IdentityUsesReportIds(info.vendorId, info.productId);
    return std::make_unique<HidapiDevice>(dev, numbered);
}

}  // namespace mira
