// mira-updater-qt.so: the Linux program's window on Qt 6 Widgets, loaded only when a window opens
// (or a start error is shown in a message box).
#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include "app/qt/module_seams.h"
#include "backends/main_dialog.h"

namespace mira {
namespace {

class QtWindow : public ProgramWindow {
  public:
    QtWindow(int& argc, char** argv, const WindowStart& start) : app_(argc, argv) {
        dialog_.SetProgramPath(start.programPath);
        QStringList restart;
        for (const std::string& a : start.restartArguments) restart << QString::fromStdString(a);
        dialog_.SetRestartArguments(restart);
        dialog_.qtCanvas().SetPictureFolder(start.pictureFolder);
        dialog_.SetStationFactory(start.station);
    }
    WindowPlatform& platform() override { return dialog_; }
    void SetEvents(WizardEvents* events) override { dialog_.SetEvents(events); }
    void Run() override { dialog_.exec(); }

  private:
    QApplication app_;  // made before the dialog, gone after it
    MainDialog dialog_;
};

class QtWindows : public WindowFactory {
  public:
    QtWindows(int& argc, char** argv) : argc_(argc), argv_(argv) {}
    std::string Unavailable() override { return {}; }  // asked by the program, without Qt
    void ShowStartError(const std::string& why, bool) override {
        QApplication app(argc_, argv_);
        QMessageBox::critical(nullptr, QStringLiteral("ERROR (mira-updater)"),
                              QString::fromStdString(why));
    }
    std::unique_ptr<ProgramWindow> Open(const WindowStart& start) override {
        return std::make_unique<QtWindow>(argc_, argv_, start);
    }

  private:
    int& argc_;
    char** argv_;
};

}  // namespace
}  // namespace mira

extern "C" __attribute__((visibility("default"))) mira::WindowFactory* mira_qt_window_factory(
    int* argc, char** argv) {
    static mira::QtWindows windows(*argc, argv);
    return &windows;
}
