// The real dialog, offscreen: Escape, the close box and the panel's bye end it only when nothing
// is being written; a close in the middle of the transfer is refused and the update ends on
// Complete.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <optional>

#include "base/trace_log.h"
#include "tests/fixture.h"
#include "tests/page_cases.h"
#include "tests/qt/dialog_rig.h"
#include "updater/operation_guard.h"

namespace mira {
namespace {

using qtrig::DialogRig;
using qtrig::NoticeCloser;
using qtrig::WaitUntil;

constexpr int kWaitMs = 5000;
constexpr char kRefused[] = " close refused: the adapter is being written\r\n";
// An operation that writes nothing (a command's, held by the test).
constexpr char kCommandRefused[] = " close refused: a command is talking to the adapter\r\n";
// The run is over, its Complete page not painted yet.
constexpr char kResultRefused[] = " close refused: the update's result is about to show\r\n";

enum class Request { Escape, CloseBox, Bye };

// Sends a close request the way the user would.
void Ask(MainDialog& dialog, Request r) {
    switch (r) {
        case Request::Escape:
            QTest::keyClick(&dialog, Qt::Key_Escape);
            break;
        case Request::CloseBox:
            dialog.close();  // the close event, as from the close box or the window manager
            break;
        case Request::Bye:
            dialog.engineeringPanel()->findChildren<QPushButton*>().at(1)->click();
            break;
    }
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string Log(DialogRig& rig) {
    rig.context().trace.Flush();
    return test::ReadFile(rig.workDir() / "log.htm");
}

TEST(CloseRequest, EndsTheDialogOnlyWhenNothingIsWritten) {
    NoticeCloser notices;
    for (int s : {-2, -1, 0, 7, 20}) {
        for (bool running : {false, true}) {
            for (Request r : {Request::Escape, Request::CloseBox, Request::Bye}) {
                SCOPED_TRACE(std::to_string(s) + (running ? " running " : " ") +
                             std::to_string(static_cast<int>(r)));
                DialogRig rig{MIRA_BINARY_DIR "/meta", MIRA_SOURCE_DIR "/res/demo"};
                ASSERT_EQ(rig.error(), "");
                rig.Start();
                rig.ShowPage(PageOfStatus(s));
                std::optional<OperationScope> operation;
                if (running) operation.emplace(rig.wizard().operationsRunning);
                Ask(rig.dialog(), r);
                WaitUntil([&] { return rig.finished(); }, 100);
                const bool obeyed = !running && s != 7;
                EXPECT_EQ(rig.finished(), obeyed);
                EXPECT_EQ(rig.dialog().isVisible(), !obeyed);
                EXPECT_EQ(Count(Log(rig), kCommandRefused), running ? 1 : 0);
                EXPECT_EQ(Count(Log(rig), kRefused), 0);
            }
        }
    }
    EXPECT_TRUE(notices.notices.empty());
}

TEST(CloseRequest, AtPacket100TheUpdateGoesOnToComplete) {
    NoticeCloser notices;
    DialogRig rig{MIRA_BINARY_DIR "/meta", MIRA_SOURCE_DIR "/res/demo"};
    ASSERT_EQ(rig.error(), "");
    MainDialog& dialog = rig.dialog();
    SimMiraModel& adapter = rig.Plug("loader");
    rig.Start();
    ASSERT_TRUE(WaitUntil([&] { return dialog.mainButton()->isVisible(); }, kWaitMs));

    // At the first dispatch after packet 100: Escape, the close box and bye, in the middle of
    // the transfer.
    int askedAt = 0;
    QImage page;
    QTimer spy;
    spy.setInterval(0);
    QObject::connect(&spy, &QTimer::timeout, [&] {
        if (askedAt || adapter.packetsReceived() < 100) return;
        askedAt = adapter.packetsReceived();
        for (Request r : {Request::Escape, Request::CloseBox, Request::Bye}) Ask(dialog, r);
        page = dialog.qtCanvas().image().copy();
    });
    spy.start();
    QTest::mouseClick(dialog.mainButton(), Qt::LeftButton);  // the update runs inside the click
    spy.stop();

    ASSERT_GE(askedAt, 100);
    EXPECT_LT(askedAt, 120);
    EXPECT_EQ(rig.wizard().page(), Page::Complete());
    EXPECT_FALSE(rig.finished());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(notices.notices, std::vector<std::string>{});
    EXPECT_EQ(Count(Log(rig), kRefused), 3);
    EXPECT_NE(Log(rig).find("<h1>Final-ckSum 0x0749 SUCCESS</h1>"), std::string::npos);
    // The update page says why the window stayed: amber text right of the warning.
    int amber = 0;
    for (int y = 433; y < 450; ++y)
        for (int x = 300; x < 560; ++x) {
            const QRgb p = page.pixel(x, y);
            amber += qRed(p) > 200 && qGreen(p) > 150 && qBlue(p) < 140;
        }
    EXPECT_GT(amber, 50);

    // Until the next tick paints Complete the run still counts: a close is refused.
    dialog.close();
    EXPECT_EQ(Count(Log(rig), kRefused), 3);
    EXPECT_EQ(Count(Log(rig), kResultRefused), 1);
    EXPECT_FALSE(rig.finished());
    ASSERT_TRUE(
        WaitUntil([&] { return rig.wizard().view.lastPaintedState == Page::Complete(); }, kWaitMs));
    dialog.close();
    ASSERT_TRUE(WaitUntil([&] { return rig.finished(); }, kWaitMs));
    EXPECT_EQ(Count(Log(rig), kRefused), 3);
    EXPECT_EQ(Count(Log(rig), kResultRefused), 1);
}

}  // namespace
}  // namespace mira
