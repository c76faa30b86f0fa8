// The real dialog, offscreen, off the happy path: an adapter plugged in running its firmware, a
// failed update's page with its plain words, and the update page's stage line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "tests/page_cases.h"
#include "tests/qt/dialog_rig.h"
#include "updater/page_renderer.h"

namespace mira {
namespace {

using qtrig::CountNear;
using qtrig::DialogRig;
using qtrig::NoticeCloser;
using qtrig::WaitUntil;

constexpr int kWaitMs = 5000;

class GuideDialog : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(rig.error(), ""); }
    DialogRig rig{MIRA_BINARY_DIR "/meta", MIRA_SOURCE_DIR "/res/demo"};
    NoticeCloser notices;
};

TEST_F(GuideDialog, AnAdapterRunningItsFirmwareIsUpdatedWithStartHiddenWhileItRuns) {
    MainDialog& dialog = rig.dialog();
    QPushButton* button = dialog.mainButton();
    rig.Start();
    rig.Plug("app");
    ASSERT_TRUE(WaitUntil([&] { return button->isVisible(); }, kWaitMs));
    // The note left of the picture, in soft blue, says what START will do first.
    EXPECT_GT(CountNear(dialog.qtCanvas().image(), {15, 160, 200, 60}, QColor(150, 200, 255), 30),
              40);

    bool buttonShownWhileRunning = false, stageDrawn = false;
    QTimer spy;
    spy.setInterval(0);
    QObject::connect(&spy, &QTimer::timeout, [&] {
        const int s = StatusOfPng(rig.wizard().page());
        if (s < 0 || s > 19) return;
        buttonShownWhileRunning |= button->isVisible();
        // The stage line under the warning, in soft blue.
        stageDrawn |= CountNear(dialog.qtCanvas().image(), {10, 453, 200, 18},
                                QColor(150, 200, 255), 30) > 30;
    });
    spy.start();
    QTest::mouseClick(button, Qt::LeftButton);
    spy.stop();
    ASSERT_EQ(rig.wizard().page(), Page::Complete());
    EXPECT_FALSE(buttonShownWhileRunning);
    EXPECT_TRUE(stageDrawn);
    EXPECT_EQ(notices.notices, std::vector<std::string>{});
}

// While an error box is up during the update, the page behind it no longer says that the update
// goes on ("DO NOT remove the converter", "Writing firmware 1 %") next to a box that says to
// unplug the adapter.
TEST_F(GuideDialog, TheUpdatePageBehindAnErrorBoxAgreesWithIt) {
    QPushButton* button = rig.dialog().mainButton();
    rig.Start();
    rig.Plug("loader").ApplyFault("silent-loader");
    ASSERT_TRUE(WaitUntil([&] { return button->isVisible(); }, kWaitMs));
    std::string behind, advice;
    notices.onNotice = [&](QMessageBox& box) {
        if (box.icon() != QMessageBox::Critical || !behind.empty()) return;
        behind = rig.wizard().PageDescription();
        advice = box.informativeText().toStdString();
    };
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_FALSE(behind.empty());
    EXPECT_NE(advice.find("Unplug the adapter"), std::string::npos) << advice;
    EXPECT_EQ(behind.find("DO NOT remove"), std::string::npos) << behind;
    EXPECT_EQ(behind.find("Writing firmware"), std::string::npos) << behind;
    EXPECT_EQ(rig.wizard().page(), Page::Failed());
}

TEST_F(GuideDialog, TheFailurePageShowsItsCauseWithoutTheBarAndBackClearsIt) {
    MainDialog& dialog = rig.dialog();
    QPushButton* button = dialog.mainButton();
    rig.Start();
    rig.Plug("loader").ApplyFault("wrong-final-sum");
    ASSERT_TRUE(WaitUntil([&] { return button->isVisible(); }, kWaitMs));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(rig.wizard().page(), Page::Failed());
    WaitUntil([] { return false; }, 100);
    const QImage failed = dialog.qtCanvas().image();
    EXPECT_FALSE(dialog.progressBar()->isVisible());
    // The cause in soft red across the top, the next step in white under it, the log's place.
    EXPECT_GT(CountNear(failed, {14, 10, 450, 22}, QColor(255, 150, 130), 30), 150);
    EXPECT_GT(CountNear(failed, {14, 34, 300, 18}, QColor(255, 255, 255), 20), 100);
    EXPECT_GT(CountNear(failed, {14, 374, 150, 14}, QColor(140, 160, 190), 30), 20);
    // Nothing stands in the top-left corner but the words: no dark plate around them.
    EXPECT_EQ(CountNear(failed, {0, 0, 119, 8}, QColor(9, 14, 21), 2), 0);

    QTest::mouseClick(button, Qt::LeftButton);  // BACK
    EXPECT_EQ(rig.wizard().page(), Page::Welcome());
    EXPECT_FALSE(dialog.progressBar()->isVisible());
    EXPECT_FALSE(button->isVisible() && rig.wizard().MainButtonCaption() == std::string("BACK"));
}

TEST_F(GuideDialog, TheKeyboardReachesAndPressesStartAndAScreenReaderHearsThePage) {
    MainDialog& dialog = rig.dialog();
    QPushButton* button = dialog.mainButton();
    rig.Start();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, kWaitMs));
    rig.Plug("loader");
    ASSERT_TRUE(WaitUntil([&] { return button->isVisible(); }, kWaitMs));
    WaitUntil([] { return false; }, 50);
    const std::string welcome = dialog.accessibleDescription().toStdString();
    EXPECT_NE(welcome.find("The lastest version v2.31"), std::string::npos) << welcome;
    EXPECT_NE(welcome.find("Press/hold button, and then connect USB to PC."), std::string::npos);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("START"));
    EXPECT_EQ(dialog.progressBar()->accessibleName(), QStringLiteral("Update progress"));

    // Enter with the focus elsewhere starts nothing; the page's START has the focus.
    QTest::keyClick(&dialog, Qt::Key_Return);
    WaitUntil([] { return false; }, 50);
    EXPECT_EQ(rig.wizard().page(), Page::Welcome());
    // The dialog settles the focus from its event loop, and the offscreen platform tells a window
    // it is active the same way: on a busy machine that may come later than 50 ms.
    ASSERT_TRUE(WaitUntil([&] { return button->hasFocus(); }, kWaitMs))
        << "the window is " << (dialog.isActiveWindow() ? "active" : "not active");
    // The panel's buttons follow in the Tab order once the panel shows.
    QTest::keyClick(&dialog, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(button, Qt::Key_Tab);
    EXPECT_TRUE(dialog.engineeringPanel()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(&dialog, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    button->setFocus();

    // Enter on the focused button presses it: the whole update runs.
    QTest::keyClick(button, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return rig.wizard().page() == Page::Complete(); }, kWaitMs));
    ASSERT_TRUE(
        WaitUntil([&] { return rig.wizard().view.lastPaintedState == Page::Complete(); }, kWaitMs));
    WaitUntil([] { return false; }, 50);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("FINISH"));
    EXPECT_NE(dialog.accessibleDescription().toStdString().find("Firmware successfully updated."),
              std::string::npos);
}

TEST_F(GuideDialog, SpaceOnTheFocusedButtonPressesIt) {
    MainDialog& dialog = rig.dialog();
    QPushButton* button = dialog.mainButton();
    rig.Start();
    rig.Plug("loader").ApplyFault("wrong-final-sum");
    ASSERT_TRUE(WaitUntil([&] { return button->isVisible(); }, kWaitMs));
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] { return rig.wizard().page() == Page::Failed(); }, kWaitMs));
    WaitUntil([] { return false; }, 50);
    const std::string failed = dialog.accessibleDescription().toStdString();
    EXPECT_EQ(failed.rfind("Failed. The adapter's check of the written firmware", 0), 0u) << failed;
    EXPECT_EQ(button->accessibleName(), QStringLiteral("BACK"));
}

// The adapter running its application says what it runs; the catalogue's own version makes START
// "Write again", which still writes it.
TEST_F(GuideDialog, AnAdapterThatRunsTheLatestVersionIsSaidToBeUpToDate) {
    MainDialog& dialog = rig.dialog();
    QPushButton* button = dialog.mainButton();
    rig.Start();
    rig.Plug("app").infoText = "MIRA QXA210W v2.31";
    ASSERT_TRUE(WaitUntil([&] { return button->isVisible(); }, kWaitMs));
    WaitUntil([] { return false; }, 50);
    EXPECT_STREQ(rig.wizard().MainButtonCaption(), "Write again");
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Write again"));
    const std::string page = dialog.accessibleDescription().toStdString();
    EXPECT_NE(page.find("The adapter runs MIRA QXA210W v2.31, the latest version: it is already "
                        "up to date."),
              std::string::npos)
        << page;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(rig.wizard().page(), Page::Complete());
    EXPECT_EQ(notices.notices, std::vector<std::string>{});
}

}  // namespace
}  // namespace mira
