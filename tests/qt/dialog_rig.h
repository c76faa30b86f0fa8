// The real main dialog driven by a program (the end-to-end test, the page preview): the simulated
// bus on a virtual clock, a local catalogue folder, and a private working directory holding the
// rendered meta/ pictures. Qt's own timer runs on real time; the update run's sleeps and the
// simulated devices' delays run on the virtual clock, so they cost nothing.
#pragma once

#include <stdlib.h>
#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QRect>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backends/main_dialog.h"
#include "base/update_progress.h"
#include "firmware/catalogue.h"
#include "firmware/local_ftp.h"
#include "sim/own_context.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_mira_device.h"
#include "sim/virtual_clock.h"
#include "tests/fixture.h"
#include "updater/wizard.h"
#include "usb/open_device.h"

namespace mira::qtrig {

// Runs the event loop until done() holds or timeoutMs of real time have passed; false on timeout.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done()) return true;
        if (t.elapsed() >= timeoutMs) return false;
        QThread::msleep(2);
    }
}

// Pixels of r within tolerance of colour c in every channel.
inline int CountNear(const QImage& image, const QRect& r, const QColor& c, int tolerance = 24) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - c.red()) <= tolerance &&
                std::abs(qGreen(p) - c.green()) <= tolerance &&
                std::abs(qBlue(p) - c.blue()) <= tolerance)
                ++n;
        }
    return n;
}

// Closes every notice box soon after it shows and notes "title: text". A box runs its own event
// loop inside the handler that raised it, so a notice nobody answers would hold a click forever.
class NoticeCloser : public QObject {
  public:
    NoticeCloser() {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] { Sweep(); });
        timer_.start();
    }

    std::vector<std::string> notices;
    std::function<void(QMessageBox&)> onNotice;  // sees each box before it is closed

  private:
    void Sweep() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            notices.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
            if (onNotice) onNotice(*box);
            box->done(QMessageBox::Ok);
        }
    }

    QTimer timer_;
};

class DialogRig {
  public:
    DialogRig(const std::filesystem::path& metaDir, const std::filesystem::path& catalogueDir) {
        ftp_.to = &ftp;
        oldDir_ = std::filesystem::current_path();
        std::string tmpl = (std::filesystem::temp_directory_path() / "mira-qt-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            error_ = "cannot create a working directory";
            return;
        }
        workDir_ = tmpl;
        std::error_code ec;
        std::filesystem::copy(metaDir, workDir_ / "meta", std::filesystem::copy_options::recursive,
                              ec);
        if (ec) error_ = "cannot copy " + metaDir.string() + ": " + ec.message();
        std::filesystem::current_path(workDir_);
        dialog_ = std::make_unique<MainDialog>();
        // The rig's own run context: the virtual clock, the dialog, the simulated bus.
        context_ = std::make_unique<OwnContext>(OwnContext::Seams{&clock, &bus, dialog_.get(), {}});
        wizard_ = std::make_unique<Wizard>(*context_, *dialog_, &ftp_);
        wizard_->catalogue.SetServer("file://" +
                                     std::filesystem::absolute(catalogueDir).generic_string());
        dialog_->SetEvents(wizard_.get());
        QObject::connect(dialog_.get(), &QDialog::finished, [this] { finished_ = true; });
    }

    ~DialogRig() {
        // The run (and its handles) goes before the devices and the bus, the window before the
        // dialog.
        if (dialog_) dialog_->SetEvents(nullptr);
        wizard_.reset();
        if (context_) context_->trace.Close();
        context_.reset();
        dialog_.reset();
        devices_.clear();
        std::error_code ec;
        std::filesystem::current_path(oldDir_, ec);
        if (!workDir_.empty()) std::filesystem::remove_all(workDir_, ec);
    }

    DialogRig(const DialogRig&) = delete;
    DialogRig& operator=(const DialogRig&) = delete;

    // Empty when the rig is ready.
    const std::string& error() const { return error_; }
    const std::filesystem::path& workDir() const { return workDir_; }
    MainDialog& dialog() { return *dialog_; }
    // The run the dialog's events go to, and its context.
    Wizard& wizard() { return *wizard_; }
    Context& context() { return *context_; }
    // Puts the run on page, as a state changed inside a long operation would.
    void ShowPage(Page page) { WizardTestAccess::SetPage(*wizard_, page); }
    // Another FTP client for the run.
    void UseFtp(FtpClientFactory* client) { ftp_.to = client; }
    // The dialog has ended (FINISH, or an obeyed close request).
    bool finished() const { return finished_; }

    // Puts an adapter on the bus ("loader": plugged in with its button held; "app").
    SimMiraModel& Plug(const std::string& mode, uint32_t afterMs = 0) {
        devices_.push_back(std::make_unique<SimMiraDevice>(bus, mode, afterMs));
        return devices_.back()->model();
    }

    // The program's start: the dialog initialised, then shown as exec() would show it.
    void Start() {
        wizard_->OnInitDialog();
        dialog_->show();
    }

    VirtualClock clock;
    SimHidBus bus{clock};
    LocalFtpClientFactory ftp;

  private:
    test::SwitchedFtp ftp_;
    std::vector<std::unique_ptr<SimMiraDevice>> devices_;
    std::unique_ptr<MainDialog> dialog_;
    std::unique_ptr<OwnContext> context_;
    std::unique_ptr<Wizard> wizard_;
    std::filesystem::path workDir_, oldDir_;
    std::string error_;
    bool finished_ = false;
};

}  // namespace mira::qtrig
