// The Linux program's window and FTP seams, each loaded from its module on first use: a console
// job that needs neither never loads Qt or libcurl.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "app/run_program.h"
#include "backends/curl_ftp.h"  // FtpBounds (the header needs no libcurl)
#include "usb/hid_bus.h"

namespace mira {

// The modules' file names and entry points.
inline constexpr const char* kWindowModule = "mira-updater-qt.so";
inline constexpr const char* kWindowEntry = "mira_qt_window_factory";
inline constexpr const char* kFtpModule = "mira-updater-curl.so";
inline constexpr const char* kFtpEntry = "mira_curl_ftp_factory";
inline constexpr const char* kHidModule = "mira-updater-hidapi.so";
inline constexpr const char* kHidEntry = "mira_hidapi_bus";
// What the entry points are: the window factory for the program's argc and argv (kept for Qt),
// and a new FTP client factory with those bounds.
using WindowModuleEntry = WindowFactory* (*)(int* argc, char** argv);
using FtpModuleEntry = FtpClientFactory* (*)(const FtpBounds* bounds);
using HidModuleEntry = HidBus* (*)();

// The Qt window. Whether a display is there is asked without loading Qt.
class QtWindowsOnDemand : public WindowFactory {
  public:
    QtWindowsOnDemand(std::string name, int& argc, char** argv);
    std::string Unavailable() override;
    void ShowStartError(const std::string& why, bool entered) override;
    std::unique_ptr<ProgramWindow> Open(const WindowStart& start) override;

  private:
    WindowFactory* Loaded();  // null when the module cannot be loaded (said on stderr)

    std::string name_;
    int& argc_;
    char** argv_;
    WindowFactory* loaded_ = nullptr;
};

// libcurl's FTP client, loaded at the first connection.
class CurlFtpOnDemand : public FtpClientFactory {
  public:
    explicit CurlFtpOnDemand(FtpBounds bounds) : bounds_(bounds) { bounds_.stop = &stopped_; }
    std::unique_ptr<FtpSession> Connect(const std::string& address, const std::string& userAgent,
                                        std::string& errorText) override;
    void Stop() override { stopped_ = true; }

  private:
    std::atomic<bool> stopped_{false};
    FtpBounds bounds_;
    std::unique_ptr<FtpClientFactory> loaded_;
};

// The real adapter's bus on hidapi; null when its module cannot be loaded (said on stderr).
std::unique_ptr<HidBus> LoadHidapiBus(const std::string& name);

}  // namespace mira
