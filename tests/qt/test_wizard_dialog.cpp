// The real dialog, offscreen, from the welcome page to Complete and FINISH with the simulated
// adapter and the demo catalogue; and the keyboard, which must never start a command by accident.
#include <gtest/gtest.h>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdlib>

#include "base/trace_log.h"
#include "firmware/catalogue.h"
#include "tests/fixture.h"
#include "tests/page_cases.h"
#include "tests/qt/dialog_rig.h"
#include "updater/engineering_commands.h"
#include "updater/page_renderer.h"

namespace mira {
namespace {

using qtrig::CountNear;
using qtrig::DialogRig;
using qtrig::NoticeCloser;
using qtrig::WaitUntil;

constexpr int kWaitMs = 5000;  // real time; every wait below ends long before unless broken

const QColor kWhite(255, 255, 255);
const QColor kTitleBlue(180, 220, 255);
const QColor kVersionBlue(75, 170, 243);
const QColor kGreen(0, 255, 0);
const QColor kBar(0x0c, 0x12, 0x1b);

// Green clearly above both other channels: the success badge.
bool Greenish(QRgb p) {
    return qGreen(p) > qRed(p) + 60 && qGreen(p) > qBlue(p) + 60;
}

size_t Find(const std::string& text, const std::string& what, size_t from = 0) {
    return text.find(what, from);
}

std::string PaintLine(Page p) {
    return "<font color=#e1e1e1>OnPaint(), STATUS_OF_PNG:" + std::to_string(StatusOfPng(p)) +
           "</font>";
}

class WizardDialog : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(rig.error(), ""); }

    std::string Log() {
        rig.context().trace.Flush();
        return test::ReadFile(rig.workDir() / "log.htm");
    }

    DialogRig rig{MIRA_BINARY_DIR "/meta", MIRA_SOURCE_DIR "/res/demo"};
    NoticeCloser notices;
};

// A firmware server that never answers: its client waits, pumping the window's events as the
// real clients do, then gives up.
class SilentFtp : public FtpClientFactory {
  public:
    std::unique_ptr<FtpSession> Connect(const std::string&, const std::string&,
                                        std::string& errorText) override {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 1500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);  // as the real clients pump
            if (onWait) onWait();
            QThread::msleep(5);
        }
        errorText = "Connection timed out after 1500 milliseconds";
        return nullptr;
    }
    std::function<void()> onWait;
};

TEST_F(WizardDialog, ThePageIsUpAndAnswersWhileTheServerIsSilent) {
    MainDialog& dialog = rig.dialog();
    SilentFtp silent;
    rig.UseFtp(&silent);
    rig.wizard().catalogue.SetServer("192.0.2.1:2121");
    bool saidContacting = false, panelAnswered = false;
    silent.onWait = [&] {
        // The page is up, its note in the soft blue of news left of the picture, and the
        // shortcut works.
        saidContacting |=
            dialog.isVisible() &&
            CountNear(dialog.qtCanvas().image(), {15, 160, 180, 60}, QColor(150, 200, 255), 10) >
                50 &&
            rig.wizard().PageDescription().find("Contacting the firmware server 192.0.2.1:2121") !=
                std::string::npos;
        if (!panelAnswered && saidContacting) {
            QTest::keyClick(&dialog, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
            panelAnswered = dialog.engineeringPanel()->isVisible();
            if (panelAnswered)
                QTest::keyClick(&dialog, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        }
    };
    rig.Start();
    ASSERT_TRUE(WaitUntil(
        [&] { return rig.wizard().firmwareInHand.verdict == FirmwareVerdict::Unreachable; }, 5000));
    EXPECT_TRUE(saidContacting);
    EXPECT_TRUE(panelAnswered);
    ASSERT_EQ(notices.notices.size(), 1u);
    EXPECT_EQ(notices.notices[0],
              "Error: The firmware server 192.0.2.1:2121 could not be reached: Connection timed "
              "out after 1500 milliseconds");
    // No START for an update that cannot succeed, even with the adapter there; "Try again".
    rig.Plug("loader");
    WaitUntil([] { return false; }, 700);
    EXPECT_FALSE(dialog.mainButton()->isVisible());
    EXPECT_TRUE(dialog.pageAction(PageAction::TryAgain)->isVisible());
    EXPECT_TRUE(dialog.pageAction(PageAction::FirmwareServer)->isVisible());
    EXPECT_NE(rig.wizard().PageDescription().find("Nothing was written to the adapter."),
              std::string::npos);
}

// An adapter this user may not open: the page gives the command to run as root, and its
// "Copy command" puts that command on the clipboard.
TEST_F(WizardDialog, TheNoAccessCommandIsCopiedToTheClipboard) {
    MainDialog& dialog = rig.dialog();
    rig.Start();
    rig.Plug("loader").SetAccessDenied(true);
    QPushButton* copy = dialog.pageAction(PageAction::CopyCommand);
    ASSERT_TRUE(WaitUntil([&] { return copy->isVisible(); }, kWaitMs));
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(copy, Qt::LeftButton);
    const std::string command = rig.wizard().AccessCommand();
    ASSERT_FALSE(command.empty());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), command);
    std::string note = rig.wizard().WelcomeNote();
    std::replace(note.begin(), note.end(), '\n', ' ');  // broken into the column's lines
    EXPECT_NE(note.find("Run as root"), std::string::npos) << note;
    EXPECT_EQ(notices.notices, std::vector<std::string>{});
}

TEST_F(WizardDialog, WelcomeToCompleteAndFinish) {
    MainDialog& dialog = rig.dialog();
    QProgressBar* bar = dialog.progressBar();
    QPushButton* button = dialog.mainButton();
    rig.Start();

    // Welcome: the title, the version the demo catalogue names, the bar and its white text; no
    // START while no loader is on the bus, for a few ticks.
    ASSERT_EQ(rig.wizard().page(), Page::Welcome());
    WaitUntil([] { return false; }, 700);
    EXPECT_EQ(rig.wizard().catalogue.Found().version, "v2.31");
    EXPECT_FALSE(button->isVisible());
    const QImage welcome = dialog.qtCanvas().image().copy();
    EXPECT_GT(CountNear(welcome, {10, 10, 140, 80}, kTitleBlue, 10), 200);
    EXPECT_GT(CountNear(welcome, {15, 124, 60, 18}, kVersionBlue), 10);  // "v2.31"
    EXPECT_EQ(CountNear(welcome, {300, 460, 200, 15}, kBar, 2), 200 * 15);
    EXPECT_GT(CountNear(welcome, {10, 414, 340, 20}, kWhite, 10), 100);

    // The adapter is plugged in with its button held: the polling finds the loader.
    rig.Plug("loader");
    ASSERT_TRUE(WaitUntil([&] { return button->isVisible(); }, kWaitMs));
    EXPECT_FALSE(dialog.TimerRunning());
    EXPECT_STREQ(rig.wizard().MainButtonCaption(), "START");
    EXPECT_EQ(dialog.qtCanvas().image(), welcome);

    // Catch the updating page from inside the run: a zero timer fires at each message dispatch
    // of the transfer.
    QImage updating;
    int position = -1;
    QTimer spy;
    spy.setInterval(0);
    QObject::connect(&spy, &QTimer::timeout, [&] {
        const int s = StatusOfPng(rig.wizard().page());
        if (updating.isNull() && s >= 0 && s <= 19 && bar->isVisible() && bar->value() >= 30) {
            updating = dialog.qtCanvas().image().copy();
            position = bar->value();
        }
    });
    spy.start();
    QTest::mouseClick(button, Qt::LeftButton);  // the whole update runs inside the click
    spy.stop();

    ASSERT_EQ(notices.notices, std::vector<std::string>{});
    ASSERT_EQ(rig.wizard().page(), Page::Complete());
    ASSERT_FALSE(updating.isNull()) << "no dispatch during the transfer";
    EXPECT_LT(position, 100);
    // Above the bar the update page keeps the welcome page's picture and title, and says what it
    // writes where the version stood; on the bar "DO NOT" shows green.
    EXPECT_EQ(updating.copy(200, 0, 440, 400), welcome.copy(200, 0, 440, 400));
    EXPECT_EQ(updating.copy(0, 0, 200, 100), welcome.copy(0, 0, 200, 100));
    EXPECT_GT(CountNear(updating, {15, 105, 60, 18}, kVersionBlue), 10);  // "Writing"
    EXPECT_GT(CountNear(updating, {10, 430, 70, 20}, kGreen, 10), 30);
    EXPECT_EQ(CountNear(updating, {80, 430, 200, 20}, kGreen, 60), 0);
    EXPECT_GT(CountNear(updating, {80, 430, 200, 20}, kWhite, 10), 50);

    // Complete is painted by the next tick, not by the run: the update page is still up.
    EXPECT_GT(CountNear(dialog.qtCanvas().image(), {10, 430, 70, 20}, kGreen, 10), 30);
    ASSERT_TRUE(
        WaitUntil([&] { return rig.wizard().view.lastPaintedState == Page::Complete(); }, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return button->isVisible(); }, kWaitMs));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_STREQ(rig.wizard().MainButtonCaption(), "FINISH");
    const QImage complete = dialog.qtCanvas().image();
    EXPECT_TRUE(Greenish(complete.pixel(320, 150)));
    EXPECT_TRUE(Greenish(complete.pixel(250, 206)));
    EXPECT_EQ(CountNear(complete, {10, 10, 140, 80}, kTitleBlue, 10), 0);  // background drawn
    EXPECT_GT(CountNear(complete, {265, 340, 110, 30}, kWhite, 10), 80);   // "Complete"
    EXPECT_GT(CountNear(complete, {10, 430, 260, 20}, kWhite, 10), 80);
    EXPECT_EQ(CountNear(complete, {10, 430, 260, 20}, kGreen, 60), 0);

    // The log's milestones, in order.
    const std::string log = Log();
    size_t at = Find(log, PaintLine(Page::Welcome()));
    for (const std::string& m :
         {PaintLine(Page::Updating(0)), std::string("<h1>Final-ckSum 0x0749 SUCCESS</h1>"),
          std::string("<h1>transfered A code, Done</h1>"), PaintLine(Page::Complete())}) {
        ASSERT_NE(at, std::string::npos) << "before " << m;
        at = Find(log, m, at);
    }
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(Find(log, PaintLine(Page::Failed())), std::string::npos);

    // FINISH: the downloads are deleted and the dialog ends.
    for (const char* f : {"tmp.hex", "upg.txt"}) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return rig.finished(); }, kWaitMs));
    EXPECT_FALSE(dialog.isVisible());
    for (const char* f : {"tmp.hex", "upg.txt", "bad.txt", "bad2.txt", "newid.txt"})
        EXPECT_FALSE(std::filesystem::exists(f)) << f;
    EXPECT_EQ(notices.notices, std::vector<std::string>{});
}

TEST_F(WizardDialog, EnterStartsNothingAndTheShortcutTogglesThePanel) {
    MainDialog& dialog = rig.dialog();
    // Both identities present: START shows for the loader, command 1 would send the application
    // startB.
    SimMiraModel& adapter = rig.Plug("app");
    SimMiraModel& loader = rig.Plug("loader");
    rig.Start();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return dialog.mainButton()->isVisible(); }, kWaitMs));
    QWidget* panel = dialog.engineeringPanel();
    EXPECT_FALSE(panel->isVisible());

    const auto pressEnter = [](QWidget* w) {
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier);
        WaitUntil([] { return false; }, 50);
    };
    pressEnter(&dialog);

    QTest::keyClick(&dialog, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(panel->isVisible());
    const QList<QPushButton*> buttons = panel->findChildren<QPushButton*>();
    // The captions themselves are checked against the table in the core tests; the station's
    // entry follows the commands.
    const auto commands = EngineeringCommands();
    ASSERT_EQ(buttons.size(), 19);
    ASSERT_EQ(commands.size(), 18u);
    EXPECT_EQ(buttons[18]->text(), QStringLiteral("Station"));
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(buttons[i]->text().toStdString(), commands[i].caption);
        EXPECT_TRUE(buttons[i]->isVisible()) << commands[i].caption;
    }

    // Enter on the dialog and on the focused "S t a r t  B" (command 1, the dialog's OK).
    pressEnter(&dialog);
    buttons[0]->setFocus();
    pressEnter(buttons[0]);

    EXPECT_EQ(adapter.writeCount(), 0);
    EXPECT_EQ(loader.writeCount(), 0);
    EXPECT_EQ(rig.wizard().page(), Page::Welcome());
    EXPECT_FALSE(rig.finished());
    EXPECT_TRUE(dialog.isVisible());

    // The same button clicked does reach the adapter.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_GT(adapter.writeCount(), 0);

    QTest::keyClick(&dialog, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(rig.finished());
}

}  // namespace
}  // namespace mira
