// mira-updater: the desktop program.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>

#include "app/command_line.h"
#include "app/platform.h"
#include "app/qt/main_dialog.h"
#include "app/startup.h"
#include "app/steady_clock.h"
#include "app/updater_state.h"
#include "firmware/catalogue.h"
#include "firmware/curl_ftp.h"
#include "firmware/local_ftp.h"
#include "firmware/inspect.h"
#include "usb/hidapi_bus.h"

namespace {

void DebugToStderr(const char* text) {
    std::fputs(text, stderr);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    mira::CommandLine cl = mira::ParseCommandLine(args);
    const std::string name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString();
    if (!cl.error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name.c_str(), cl.error.c_str(),
                     name.c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(mira::UsageText(name).c_str(), stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("%s %s\n", name.c_str(), mira::kProgramVersion);
        return 0;
    }

    // --inspect reads a firmware file for its publisher: no window, so no display needed.
    if (!cl.inspectFile.empty()) return mira::RunInspect(cl.inspectFile, cl.outputFile);
    if (!cl.outputFile.empty()) {
        std::fprintf(stderr, "%s: --output goes with --inspect\n", name.c_str());
        return 2;
    }

    mira::SteadyClock clock;
    mira::Platform& p = mira::platform();
    p.clock = &clock;
    if (cl.verbose) p.debugOutput = DebugToStderr;

    // HID: the real bus on hidapi. The role handles are closed before it goes.
    mira::HidapiBus hidBus;
    p.hid = &hidBus;
    struct CloseHandles {
        ~CloseHandles() {
            mira::state.aCodeDevice.reset();
            mira::state.adapterDevice.reset();
            mira::platform().hid = nullptr;
        }
    } closeHandlesBeforeBus;

    // The firmware server: FTP through libcurl, or a local folder for a file:// address.
    mira::CurlFtpClientFactory curlFtp;
    mira::FtpClientByAddress ftp(curlFtp);
    if (!cl.server.empty()) mira::SetCatalogueServer(cl.server);
    p.ftp = &ftp;

    QApplication app(argc, argv);
    mira::MainDialog dialog;
    p.window = &dialog;
    mira::OnInitDialog();
    dialog.exec();
    mira::ExitCleanup();
    p.window = nullptr;
    return 0;
}
