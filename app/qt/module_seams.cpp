#include "app/qt/module_seams.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/qt/program_module.h"
#include "usb/hid_bus.h"

namespace mira {

namespace {

// Whether the X display named by DISPLAY answers, asked as Qt's xcb platform will ask it (libxcb,
// the same address and authorisation rules); Qt aborts the program when it does not. libxcb is
// loaded at run time: it is there whenever Qt's xcb platform is. Empty when the display answers
// or cannot be asked; else why not. A display that does not answer within 5 s counts as absent.
std::string UnreachableDisplay(const char* display) {
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return {};
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect) return {};
    struct Answer {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        int error = 0;
    };
    auto answer = std::make_shared<Answer>();
    const std::string name = display;
    // On a thread of its own: a remote display's host may take minutes to refuse.
    std::thread([answer, name, connect, hasError, disconnect] {
        void* c = connect(name.c_str(), nullptr);
        const int error = hasError(c);
        disconnect(c);
        std::lock_guard lock(answer->m);
        answer->error = error;
        answer->done = true;
        answer->cv.notify_all();
    }).detach();
    std::unique_lock lock(answer->m);
    if (!answer->cv.wait_for(lock, std::chrono::seconds(5), [&] { return answer->done; }))
        return "the display " + name + " named by DISPLAY does not answer within 5 s";
    if (answer->error != 0) return "the display " + name + " named by DISPLAY cannot be reached";
    return {};
}

}  // namespace

QtWindowsOnDemand::QtWindowsOnDemand(std::string name, int& argc, char** argv)
    : name_(std::move(name)), argc_(argc), argv_(argv) {}

std::string QtWindowsOnDemand::Unavailable() {
    // The window needs a display; Qt would abort without one. An offscreen or other platform
    // chosen on purpose is left to Qt.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM"))
        return "no display for the window: use --command update-all, or set DISPLAY";
    // A DISPLAY that names no display: Qt's xcb platform would abort (exit 134) on it.
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    if (std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        (!platformName || std::string(platformName).rfind("xcb", 0) == 0)) {
        const std::string why = UnreachableDisplay(std::getenv("DISPLAY"));
        if (!why.empty())
            return why + ": use --command update-all, or set DISPLAY to a display that is there";
    }
    return {};
}

void QtWindowsOnDemand::ShowStartError(const std::string& why, bool entered) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
    if (WindowFactory* windows = Loaded()) windows->ShowStartError(why, entered);
}

std::unique_ptr<ProgramWindow> QtWindowsOnDemand::Open(const WindowStart& start) {
    WindowFactory* windows = Loaded();
    return windows ? windows->Open(start) : nullptr;
}

WindowFactory* QtWindowsOnDemand::Loaded() {
    if (loaded_) return loaded_;
    std::string why;
    const auto entry =
        reinterpret_cast<WindowModuleEntry>(ModuleEntry(kWindowModule, kWindowEntry, why));
    if (!entry) {
        std::fprintf(stderr, "%s: %s\n", name_.c_str(), why.c_str());
        return nullptr;
    }
    loaded_ = entry(&argc_, argv_);
    return loaded_;
}

std::unique_ptr<FtpSession> CurlFtpOnDemand::Connect(const std::string& address,
                                                     const std::string& userAgent,
                                                     std::string& errorText) {
    if (!loaded_) {
        std::string why;
        const auto entry =
            reinterpret_cast<FtpModuleEntry>(ModuleEntry(kFtpModule, kFtpEntry, why));
        if (!entry) {
            errorText = why;
            return nullptr;
        }
        loaded_.reset(entry(&bounds_));
    }
    return loaded_->Connect(address, userAgent, errorText);
}

std::unique_ptr<HidBus> LoadHidapiBus(const std::string& name) {
    std::string why;
    const auto entry = reinterpret_cast<HidModuleEntry>(ModuleEntry(kHidModule, kHidEntry, why));
    if (!entry) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), why.c_str());
        return nullptr;
    }
    return std::unique_ptr<HidBus>(entry());
}

}  // namespace mira
