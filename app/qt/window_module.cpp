// mira-updater-qt.so: the Linux program's window on Qt 6 Widgets, loaded only when a window opens
// (or a start error is shown in a message box).
#include <unistd.h>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QStringList>
#include <cstdlib>

#include "app/qt/module_seams.h"
#include "backends/main_dialog.h"

namespace mira {
namespace {

// Where the window of the updater that holds this working folder listens: a second start in the
// folder asks it to come forward. In the user's own runtime folder (else the temporary folder,
// under the user's number); one name per folder.
QString ForwardName() {
    const QByteArray folder = QDir::currentPath().toUtf8();
    const QString tag = QString::fromLatin1(
        QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16));
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && QDir(QString::fromLocal8Bit(runtime)).exists())
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/mira-updater-") + tag;
    return QDir::tempPath() + QStringLiteral("/mira-updater-%1-").arg(getuid()) + tag;
}

// Asks the window holding this folder to come forward; false when none answered.
bool AskRunningWindowForward() {
    QLocalSocket socket;
    socket.connectToServer(ForwardName());
    if (!socket.waitForConnected(1000)) return false;
    socket.write("forward\n");
    const bool sent = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return sent;
}

class QtWindow : public ProgramWindow {
  public:
    QtWindow(int& argc, char** argv, const WindowStart& start) : app_(argc, argv) {
        dialog_.SetProgramPath(start.programPath);
        QStringList restart;
        for (const std::string& a : start.restartArguments) restart << QString::fromStdString(a);
        dialog_.SetRestartArguments(restart);
        dialog_.qtCanvas().SetPictureFolder(start.pictureFolder);
        dialog_.SetStationFactory(start.station);
        // This run holds the folder's lock: a name left there is an ended run's.
        const QString name = ForwardName();
        QLocalServer::removeServer(name);
        forward_.setSocketOptions(QLocalServer::UserAccessOption);
        if (forward_.listen(name)) {
            QObject::connect(&forward_, &QLocalServer::newConnection, &dialog_, [this] {
                while (QLocalSocket* s = forward_.nextPendingConnection()) {
                    QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                    if (dialog_.isMinimized()) dialog_.showNormal();
                    dialog_.BringToForeground();
                }
            });
        }
    }
    WindowPlatform& platform() override { return dialog_; }
    void SetEvents(WizardEvents* events) override { dialog_.SetEvents(events); }
    void Run() override { dialog_.exec(); }

  private:
    QApplication app_;  // made before the dialog, gone after it
    MainDialog dialog_;
    QLocalServer forward_;  // a second start's request to come forward
};

class QtWindows : public WindowFactory {
  public:
    QtWindows(int& argc, char** argv) : argc_(argc), argv_(argv) {}
    std::string Unavailable() override { return {}; }  // asked by the program, without Qt
    void ShowStartError(const std::string& why, bool entered) override {
        QApplication app(argc_, argv_);
        // The folder is held by a running window: a second start is a user looking for it.
        if (entered && AskRunningWindowForward()) return;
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
    // The desktop entry's name: Wayland compositors and docks match the window to it (its icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.ostrevan.mira_updater"));
    static mira::QtWindows windows(*argc, argv);
    return &windows;
}
