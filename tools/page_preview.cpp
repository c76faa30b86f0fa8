// mira_page_preview: saves a picture of each wizard page for a person to judge.
//
// The pages are composed on the real window (MainDialog, offscreen), layer by layer from the page
// layout table, with the pictures read from meta/ in the working directory like the program does;
// the window is then grabbed with its button and progress bar. Usage:
//   mira_page_preview OUTPUT_DIR        (run it in a folder that holds meta/)
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <cstdio>
#include <string>

#include "app/qt/main_dialog.h"
#include "app/updater_state.h"

namespace {

using mira::Rgb;

constexpr Rgb kWhite{255, 255, 255};

class Preview {
  public:
    explicit Preview(QString dir) : dir_(std::move(dir)) {}

    mira::MainDialog& dialog() { return dialog_; }
    mira::Canvas& canvas() { return dialog_.canvas(); }

    void Welcome() {
        canvas().DrawResourcePicture(162, 0, 0, 642, 483);
        canvas().DrawPictureFile("meta/lumoxane_TP1_AddStep01.png", 0, 0, 642, 483);
        canvas().DrawText("Firmware\nUpdate", 10, 10, {180, 220, 255}, 23);
        canvas().DrawText("The lastest version\nV2.13 (2024-05-21)", 15, 105, {75, 170, 243}, 11);
        Bar("Press/hold button, and then connect USB to PC.", 430);
    }

    void Bar(const std::string& text, float y) {
        canvas().DrawPictureFile("meta/bar.png", 0, 401, 642, 83);
        canvas().DrawText(text, 10, y, kWhite, 12);
    }

    void TickBox(bool ticked) {
        canvas().DrawPictureFile(ticked ? "meta/sel2.png" : "meta/sel0.png", 15, 445, 25, 19);
        canvas().DrawText("Controller Compatibility Update", 42, 443,
                          ticked ? kWhite : Rgb{136, 136, 136}, 12);
    }

    void Updating(int percent) {
        dialog_.ShowProgressBar(true);
        dialog_.SetProgressPosition(percent);
        Bar("DO NOT remove the converter", 430);
        canvas().DrawText("DO NOT", 10, 430, {0, 255, 0}, 12);
    }

    void Result(bool ok) {
        canvas().DrawResourcePicture(162, 0, 0, 642, 483);
        canvas().DrawPictureFile(ok ? "meta/ok.png" : "meta/fail.png", 188, 90, 264, 242);
        canvas().DrawText(ok ? "Complete" : "  Failed ", 265, 340, kWhite, 17);
        if (ok)
            Bar("Firmware successfully updated.", 430);
        else
            Bar("The setup didn't finish and will restart.\n(We suggest removing converter now)",
                415);
    }

    // The button as the page shows it: the caption follows the state.
    void Button(int state, bool pressed) {
        mira::state.STATUS_OF_PNG = state;
        dialog_.ShowMainButton(true);
        dialog_.mainButton()->setDown(pressed);
    }

    bool Save(const char* name) {
        const QString path = dir_ + "/" + name + ".png";
        const bool ok = dialog_.grab().save(path);
        std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
        dialog_.ShowMainButton(false);
        dialog_.mainButton()->setDown(false);
        return ok;
    }

  private:
    QString dir_;
    mira::MainDialog dialog_;
};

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
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR  (in a folder that holds meta/)\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    if (!QDir(QStringLiteral("meta")).exists())
        std::fprintf(stderr, "warning: no meta/ here: the page pictures will be missing\n");

    bool ok = true;
    {
        Preview v(out);
        v.Welcome();
        ok &= v.Save("1-welcome");
        v.Button(mira::Welcome, false);
        ok &= v.Save("2-welcome-start");
        v.TickBox(true);
        v.Button(mira::Welcome, true);
        ok &= v.Save("3-welcome-ticked-start-pressed");
        v.TickBox(false);
        ok &= v.Save("4-welcome-unticked");
        // The update page keeps what the welcome page left above the bar.
        v.Welcome();
        v.Updating(45);
        ok &= v.Save("5-updating");
    }
    {
        Preview v(out);
        v.Result(false);
        v.Button(mira::Failed, false);
        ok &= v.Save("6-failed");
        v.Button(mira::Failed, true);
        ok &= v.Save("7-failed-back-pressed");
    }
    {
        Preview v(out);
        v.Result(true);
        v.Button(mira::Complete, false);
        ok &= v.Save("8-complete");
        v.dialog().canvas().DrawIconCentred();
        ok &= v.Save("9-minimized");
    }
    const QString sheet = out + "/10-icons.png";
    ok &= IconSheet().save(sheet);
    std::printf("wrote %s\n", qPrintable(sheet));
    return ok ? 0 : 1;
}
