// mira_page_preview: saves a picture of each wizard page for a person to judge.
//
// The pages are the real ones: the real dialog (offscreen) runs the wizard against the simulated
// adapter and the demo catalogue, its own paint code draws every page, and the window is grabbed
// with its button and progress bar. The update page is grabbed from inside the transfer. Usage:
//   mira_page_preview OUTPUT_DIR [META_DIR]     (META_DIR: the rendered pictures, default the
//                                                build's meta/)
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cstdio>
#include <string>

#include "tests/qt/dialog_rig.h"
#include "updater/page_renderer.h"
#include "updater/wizard.h"

namespace {

using mira::qtrig::DialogRig;
using mira::qtrig::NoticeCloser;
using mira::qtrig::WaitUntil;

constexpr int kWaitMs = 10000;

class Shots {
  public:
    explicit Shots(QString dir) : dir_(std::move(dir)) {}

    void Save(const QImage& image, const char* name) {
        const QString path = dir_ + "/" + name + ".png";
        const bool saved = image.save(path);
        ok_ &= saved;
        std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    }
    void Save(QWidget& w, const char* name) { Save(w.grab().toImage(), name); }
    void Fail(const char* what) {
        std::fprintf(stderr, "%s\n", what);
        ok_ = false;
    }
    bool ok() const { return ok_; }

  private:
    QString dir_;
    bool ok_ = true;
};

void Click(QWidget& w, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &release);
}

// Welcome, START, the tick box, the engineering panel, the update page, Complete.
void SuccessfulRun(Shots& shots, const std::string& meta, const std::string& catalogue) {
    DialogRig rig(meta, catalogue);
    if (!rig.error().empty()) return shots.Fail(rig.error().c_str());
    NoticeCloser notices;
    mira::MainDialog& dialog = rig.dialog();
    rig.Start();
    WaitUntil([] { return false; }, 400);
    shots.Save(dialog, "1-welcome");

    rig.Plug("loader");
    if (!WaitUntil([&] { return dialog.mainButton()->isVisible(); }, kWaitMs))
        return shots.Fail("START did not show");
    shots.Save(dialog, "2-welcome-start");

    Click(dialog, {25, 455});  // the tick box
    dialog.mainButton()->setDown(true);
    shots.Save(dialog, "3-welcome-ticked-start-pressed");
    dialog.mainButton()->setDown(false);
    Click(dialog, {25, 455});

    dialog.engineeringPanel()->show();
    dialog.engineeringPanel()->raise();
    shots.Save(dialog, "4-engineering-panel");
    dialog.engineeringPanel()->hide();

    // From inside the transfer, when the bar is about half full.
    QTimer spy;
    spy.setInterval(0);
    bool grabbed = false;
    QObject::connect(&spy, &QTimer::timeout, [&] {
        if (!grabbed && mira::IsUpdatePage(rig.wizard().page()) &&
            dialog.progressBar()->value() >= 45) {
            grabbed = true;
            shots.Save(dialog, "5-updating");
        }
    });
    spy.start();
    dialog.mainButton()->click();
    spy.stop();
    if (!grabbed) shots.Fail("the update page was not caught");
    if (!WaitUntil([&] { return rig.wizard().view.lastPaintedState == mira::Page::Complete(); },
                   kWaitMs))
        return shots.Fail("Complete was not painted");
    WaitUntil([] { return false; }, 100);
    shots.Save(dialog, "6-complete");

    dialog.showMinimized();
    WaitUntil([] { return false; }, 200);
    rig.wizard().OnPaint();
    shots.Save(dialog.qtCanvas().image(), "9-minimized");
    for (const std::string& n : notices.notices) std::printf("notice: %s\n", n.c_str());
}

// The loader reports a wrong final sum: the notice, then the failure page.
void FailedRun(Shots& shots, const std::string& meta, const std::string& catalogue) {
    DialogRig rig(meta, catalogue);
    if (!rig.error().empty()) return shots.Fail(rig.error().c_str());
    NoticeCloser notices;
    notices.onNotice = [&](QMessageBox& box) { shots.Save(box, "7-failed-notice"); };
    mira::MainDialog& dialog = rig.dialog();
    rig.Start();
    rig.Plug("loader").ApplyFault("wrong-final-sum");
    if (!WaitUntil([&] { return dialog.mainButton()->isVisible(); }, kWaitMs))
        return shots.Fail("START did not show");
    dialog.mainButton()->click();
    if (rig.wizard().page() != mira::Page::Failed()) return shots.Fail("the run did not fail");
    WaitUntil([] { return false; }, 100);
    shots.Save(dialog, "7-failed");
    dialog.mainButton()->setDown(true);
    shots.Save(dialog, "8-failed-back-pressed");
    dialog.mainButton()->setDown(false);
    for (const std::string& n : notices.notices) std::printf("notice: %s\n", n.c_str());
}

// The welcome page while the catalogue is asked, and when the firmware cannot be had.
void WelcomeStates(Shots& shots, const std::string& meta, const std::string& catalogue) {
    {
        DialogRig rig(meta, catalogue);
        if (!rig.error().empty()) return shots.Fail(rig.error().c_str());
        rig.Start();
        WaitUntil([] { return false; }, 50);  // shown, the first tick not yet come
        shots.Save(rig.dialog(), "11-welcome-contacting");
    }
    {
        DialogRig rig(meta, catalogue + "/missing");
        NoticeCloser notices;
        rig.Start();
        rig.Plug("loader");
        WaitUntil([] { return false; }, 800);
        shots.Save(rig.dialog(), "12-welcome-unreachable");
    }
    {
        DialogRig rig(meta, catalogue);
        rig.wizard().catalogue.SetServer("");
        rig.Start();
        WaitUntil([] { return false; }, 500);
        shots.Save(rig.dialog(), "13-welcome-no-server");
    }
    {
        // An adapter this user may not open: the command to run as root, "Copy command".
        DialogRig rig(meta, catalogue);
        rig.Start();
        rig.Plug("loader").SetAccessDenied(true);
        WaitUntil([] { return false; }, 1000);
        shots.Save(rig.dialog(), "17-welcome-no-access");
    }
}

// The adapter running its application: what it runs on the welcome page, START with the focus;
// the catalogue's own version: "Write again"; Tab to the first small action.
void AdapterStates(Shots& shots, const std::string& meta, const std::string& catalogue) {
    for (const auto& [report, name] : {std::pair{"MIRA QXA210W v2.05", "14-welcome-adapter-runs"},
                                       std::pair{"MIRA QXA210W v2.31", "15-welcome-up-to-date"}}) {
        DialogRig rig(meta, catalogue);
        if (!rig.error().empty()) return shots.Fail(rig.error().c_str());
        mira::MainDialog& dialog = rig.dialog();
        rig.Start();
        dialog.activateWindow();
        rig.Plug("app").infoText = report;
        if (!WaitUntil([&] { return dialog.mainButton()->isVisible(); }, kWaitMs))
            return shots.Fail("START did not show");
        WaitUntil([] { return false; }, 100);
        shots.Save(dialog, name);
        if (std::string(report).find("v2.05") == std::string::npos) continue;
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog.focusWidget(), &tab);
        WaitUntil([] { return false; }, 100);
        shots.Save(dialog, "16-welcome-tab-to-choose-firmware");
    }
}

// Every size of the application icon, on the page colour and on white.
QImage IconSheet() {
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    QImage sheet(700, 560, QImage::Format_RGB32);
    sheet.fill(QColor(12, 18, 27));
    QPainter p(&sheet);
    p.fillRect(0, 280, 700, 280, Qt::white);
    const QIcon icon = mira::QtCanvas::AppIcon();
    for (int row = 0; row < 2; ++row) {
        int x = 10;
        for (int s : sizes) {
            p.drawPixmap(x, row * 280 + 10, icon.pixmap(s, s));
            x += s + 12;
        }
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [META_DIR]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const std::string meta =
        std::filesystem::absolute(argc == 3 ? argv[2] : MIRA_BINARY_DIR "/meta").string();
    const std::string catalogue = MIRA_SOURCE_DIR "/res/demo";
    Shots shots(out);
    SuccessfulRun(shots, meta, catalogue);
    FailedRun(shots, meta, catalogue);
    WelcomeStates(shots, meta, catalogue);
    AdapterStates(shots, meta, catalogue);
    shots.Save(IconSheet(), "10-icons");
    return shots.ok() ? 0 : 1;
}
