#include "backends/win/win_hid_bus.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>
// mingw-w64's HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
// clang-format on

#include <vector>

#include "backends/win/win_text.h"
#include "usb/device_port.h"
#include "usb/win_report_layout.h"

namespace mira {
namespace {

class Handle {
  public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() {
        if (valid()) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }

  private:
    HANDLE h_;
};

class WinHidDevice : public HidDevice {
  public:
    WinHidDevice(HANDLE file, size_t inputLength, size_t outputLength)
        : file_(file),
          readDone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          writeDone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          raw_(inputLength),
          outputLength_(outputLength) {}

    bool Write(const uint8_t* report, size_t length) override {
        if (!FitOutputReport(report, length, outputLength_, out_)) {
            lastError_ = ERROR_INVALID_PARAMETER;
            return false;
        }
        OVERLAPPED ov{};
        ov.hEvent = writeDone_.get();
        ResetEvent(ov.hEvent);
        if (!WriteFile(file_.get(), out_.data(), static_cast<DWORD>(out_.size()), nullptr, &ov) &&
            GetLastError() != ERROR_IO_PENDING) {
            lastError_ = static_cast<int>(GetLastError());
            return false;
        }
        const bool inTime = WaitForSingleObject(ov.hEvent, kHidWriteLimitMs) == WAIT_OBJECT_0;
        if (!inTime) CancelIoEx(file_.get(), &ov);
        DWORD written = 0;
        // Waits for the cancellation too: the buffer must not be in use when we return.
        if (GetOverlappedResult(file_.get(), &ov, &written, TRUE) && written == out_.size())
            return true;
        lastError_ = inTime ? static_cast<int>(GetLastError()) : WAIT_TIMEOUT;
        return false;
    }

    HidReadResult Read(uint8_t* buffer, size_t capacity, int timeoutMs) override {
        if (raw_.empty()) return HidReadResult{HidReadStatus::Error, 0, ERROR_INVALID_FUNCTION};
        OVERLAPPED ov{};
        ov.hEvent = readDone_.get();
        ResetEvent(ov.hEvent);
        if (!ReadFile(file_.get(), raw_.data(), static_cast<DWORD>(raw_.size()), nullptr, &ov) &&
            GetLastError() != ERROR_IO_PENDING)
            return HidReadResult{HidReadStatus::Error, 0, static_cast<int>(GetLastError())};
        OverlappedReadEnd end;
        if (WaitForSingleObject(ov.hEvent, WaitLimitMs(timeoutMs)) != WAIT_OBJECT_0)
            CancelIoEx(file_.get(), &ov);
        DWORD n = 0;
        end.completed = GetOverlappedResult(file_.get(), &ov, &n, TRUE);
        end.bytes = n;
        if (!end.completed) {
            end.errorCode = static_cast<int>(GetLastError());
            end.cancelled = end.errorCode == ERROR_OPERATION_ABORTED;
        }
        return FinishRead(end, raw_.data(), buffer, capacity);
    }

    int LastErrorCode() const override { return lastError_; }

  private:
    Handle file_, readDone_, writeDone_;
    std::vector<uint8_t> raw_, out_;
    size_t outputLength_;
    int lastError_ = 0;
};

// The device's report lengths (report ID byte included), from its preparsed data.
bool ReportLengths(HANDLE file, size_t& input, size_t& output) {
    PHIDP_PREPARSED_DATA data = nullptr;
    if (!HidD_GetPreparsedData(file, &data)) return false;
    HIDP_CAPS caps{};
    const bool ok = HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS;
    HidD_FreePreparsedData(data);
    input = caps.InputReportByteLength;
    output = caps.OutputReportByteLength;
    return ok;
}

// A device node's instance ID ("USB\\VID_0416&PID_A316\\6&2C1B2F0&0&2"); empty when unknown.
std::wstring InstanceId(DEVINST node) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
    return id;
}

// A device's location information ("Port_#0002.Hub_#0001"); empty when it has none.
std::string LocationInformation(const std::wstring& instanceId) {
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE) return {};
    std::string location;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    wchar_t text[256] = {};
    DWORD type = 0;
    if (SetupDiOpenDeviceInfoW(set, instanceId.c_str(), nullptr, 0, &device) &&
        SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_LOCATION_INFORMATION, &type,
                                          reinterpret_cast<BYTE*>(text), sizeof text - sizeof *text,
                                          nullptr) &&
        type == REG_SZ)
        location = Narrow(text);
    SetupDiDestroyDeviceInfoList(set);
    return location;
}

// The port of the USB device a HID interface's node belongs to: the last node of its chain when
// that is a whole USB device. Empty for a HID interface on no USB device (Bluetooth, a virtual
// one) or when the system tells neither the location nor a hub-made instance ID.
std::string UsbPortOf(DEVINST node) {
    const std::vector<std::string> chain = DeviceNodeChain(node);
    if (chain.empty() || !IsWindowsUsbDeviceId(chain.back())) return {};
    return WindowsUsbDevicePort(chain.back(), LocationInformation(Widen(chain.back())));
}

}  // namespace

std::vector<std::string> DeviceNodeChain(unsigned long node) {
    std::vector<std::string> chain;
    // A HID child, an interface of a composite device, the device: a few levels; the bound ends
    // any loop.
    for (int depth = 0; depth < kDeviceChainLimit; ++depth) {
        const std::wstring id = InstanceId(node);
        if (id.empty()) break;
        chain.push_back(Narrow(id));
        if (IsWindowsUsbDeviceId(chain.back())) break;
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) break;
        node = parent;
    }
    return chain;
}

std::vector<HidInterfaceInfo> WinHidBus::Enumerate(uint16_t vendorId) {
    return ListHidInterfaces(vendorId);
}

std::vector<HidInterfaceInfo> ListHidInterfaces(std::optional<uint16_t> vendorId) {
    std::vector<HidInterfaceInfo> list;
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO set =
        SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return list;
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, i, &iface); ++i) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        std::vector<uint8_t> storage(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, size, nullptr, &device))
            continue;
        // No access rights: enough for the attributes, and no trouble with keyboards and mice
        // that the system holds exclusively.
        Handle probe(CreateFileW(detail->DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
        if (!probe.valid()) continue;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        if (!HidD_GetAttributes(probe.get(), &attributes)) continue;
        // Only the vendor's interfaces are walked up for their port: the walk is not for every
        // keyboard and mouse on each listing.
        if (vendorId && attributes.VendorID != *vendorId) continue;
        // The serial number string: at most 126 wide characters and its terminator, as USB
        // string descriptors go.
        wchar_t serial[128] = {};
        std::string serialText;
        if (HidD_GetSerialNumberString(probe.get(), serial, sizeof serial - sizeof serial[0]))
            serialText = Narrow(serial);
        list.push_back({attributes.VendorID, attributes.ProductID, Narrow(detail->DevicePath),
                        UsbPortOf(device.DevInst), serialText});
    }
    SetupDiDestroyDeviceInfoList(set);
    return list;
}

int HidOpenError(unsigned long win32Error) {
    if (win32Error == ERROR_ACCESS_DENIED || win32Error == ERROR_SHARING_VIOLATION)
        return kHidErrorAccessDenied;
    // ERROR_INVALID_DATA shares its number with EACCES: it must not read as a refusal.
    return win32Error == static_cast<unsigned long>(kHidErrorAccessDenied)
               ? static_cast<int>(ERROR_GEN_FAILURE)
               : static_cast<int>(win32Error);
}

namespace {

thread_local int lastOpenErrorOfThread = 0;

}  // namespace

int WinHidBus::LastOpenError() const {
    return lastOpenErrorOfThread;
}

std::unique_ptr<HidDevice> WinHidBus::Open(const HidInterfaceInfo& info) {
    lastOpenErrorOfThread = 0;
    HANDLE file = CreateFileW(Widen(info.path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        lastOpenErrorOfThread = HidOpenError(GetLastError());
        return nullptr;
    }
    size_t input = 0, output = 0;
    if (!ReportLengths(file, input, output)) {
        CloseHandle(file);
        return nullptr;
    }
    return std::make_unique<WinHidDevice>(file, input, output);
}

}  // namespace mira
