// The keyboard in the real dialog, offscreen: after every page the focus is on the page's button,
// or on the first action shown when there is none; Tab goes round what is shown; Enter and Space
// press the focused control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "tests/qt/dialog_rig.h"

namespace mira {
namespace {

using qtrig::DialogRig;
using qtrig::NoticeCloser;
using qtrig::WaitUntil;

constexpr int kWaitMs = 5000;

class WindowKeys : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(rig.error(), ""); }

    // The program's start, its window active.
    bool Begin() {
        rig.Start();
        rig.dialog().activateWindow();
        return QTest::qWaitForWindowActive(&rig.dialog(), kWaitMs);
    }

    // The page is painted and its controls (and the focus) have settled.
    bool PaintedWithButton(Page page) {
        const bool painted = WaitUntil(
            [&] {
                return rig.wizard().page() == page && rig.dialog().mainButton()->isVisible() &&
                       (page == Page::Welcome() || rig.wizard().view.lastPaintedState == page);
            },
            kWaitMs);
        WaitUntil([] { return false; }, 50);
        return painted;
    }

    // The dialog's focused control (the one keys reach when the window is active).
    QWidget* Focused() { return rig.dialog().focusWidget(); }

    DialogRig rig{MIRA_BINARY_DIR "/meta", MIRA_SOURCE_DIR "/res/demo"};
    NoticeCloser notices;
};

TEST_F(WindowKeys, TheFocusFollowsEveryPageAndEnterOnFinishEndsTheProgram) {
    MainDialog& dialog = rig.dialog();
    QPushButton* button = dialog.mainButton();
    QPushButton* choose = dialog.pageAction(PageAction::ChooseFirmware);
    QPushButton* server = dialog.pageAction(PageAction::FirmwareServer);
    ASSERT_TRUE(Begin());
    rig.Plug("loader");
    ASSERT_TRUE(PaintedWithButton(Page::Welcome()));
    EXPECT_EQ(Focused(), button);

    // Tab goes round the shown controls from the top down, Shift+Tab back; hidden ones ("Try
    // again", the panel's buttons) are passed over.
    ASSERT_TRUE(choose->isVisible() && server->isVisible());
    ASSERT_FALSE(dialog.pageAction(PageAction::TryAgain)->isVisible());
    const std::vector<std::pair<Qt::Key, QWidget*>> steps = {
        {Qt::Key_Tab, choose},     {Qt::Key_Tab, server},     {Qt::Key_Tab, button},
        {Qt::Key_Backtab, server}, {Qt::Key_Backtab, choose}, {Qt::Key_Backtab, button}};
    for (const auto& [key, expected] : steps) {
        QTest::keyClick(Focused(), key);
        EXPECT_EQ(Focused(), expected) << "after " << (key == Qt::Key_Tab ? "Tab" : "Shift+Tab")
                                       << " to " << expected->accessibleName().toStdString();
    }

    // Space presses START: the whole update runs; FINISH then has the focus, and Enter ends.
    ASSERT_EQ(Focused(), button);
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_EQ(rig.wizard().page(), Page::Complete());
    ASSERT_TRUE(PaintedWithButton(Page::Complete()));
    EXPECT_STREQ(rig.wizard().MainButtonCaption(), "FINISH");
    EXPECT_EQ(Focused(), button);
    QTest::keyClick(Focused(), Qt::Key_Return);
    EXPECT_TRUE(WaitUntil([&] { return rig.finished(); }, kWaitMs));
    EXPECT_EQ(notices.notices, std::vector<std::string>{});
}

TEST_F(WindowKeys, BackHasTheFocusAfterAFailureAndStartAfterBack) {
    QPushButton* button = rig.dialog().mainButton();
    ASSERT_TRUE(Begin());
    rig.Plug("loader").ApplyFault("wrong-final-sum");
    ASSERT_TRUE(PaintedWithButton(Page::Welcome()));
    QTest::keyClick(Focused(), Qt::Key_Return);  // START, pressed when the loop next runs
    ASSERT_TRUE(WaitUntil([&] { return rig.wizard().page() == Page::Failed(); }, kWaitMs));
    ASSERT_TRUE(PaintedWithButton(Page::Failed()));
    EXPECT_STREQ(rig.wizard().MainButtonCaption(), "BACK");
    EXPECT_EQ(Focused(), button);
    QTest::keyClick(Focused(), Qt::Key_Space);  // BACK
    ASSERT_EQ(rig.wizard().page(), Page::Welcome());
    // START comes again once the polling finds the loader: the focus with it.
    ASSERT_TRUE(PaintedWithButton(Page::Welcome()));
    EXPECT_STREQ(rig.wizard().MainButtonCaption(), "START");
    EXPECT_EQ(Focused(), button);
}

// A server that cannot be reached: no START, so "Try again" (the first action) has the focus,
// and Enter presses it as Space does.
class RefusingFtp : public FtpClientFactory {
  public:
    std::unique_ptr<FtpSession> Connect(const std::string&, const std::string&,
                                        std::string& errorText) override {
        ++connects;
        errorText = "Connection refused";
        return nullptr;
    }
    int connects = 0;
};

TEST_F(WindowKeys, WithoutStartTheFirstActionHasTheFocusAndEnterPressesIt) {
    RefusingFtp refusing;
    rig.UseFtp(&refusing);
    rig.wizard().catalogue.SetServer("192.0.2.1:2121");
    ASSERT_TRUE(Begin());
    rig.Plug("loader");
    QPushButton* tryAgain = rig.dialog().pageAction(PageAction::TryAgain);
    ASSERT_TRUE(WaitUntil([&] { return tryAgain->isVisible() && Focused() == tryAgain; }, kWaitMs))
        << "the focus is on " << (Focused() ? Focused()->accessibleName().toStdString() : "none");
    EXPECT_FALSE(rig.dialog().mainButton()->isVisible());
    ASSERT_EQ(refusing.connects, 1);
    QTest::keyClick(tryAgain, Qt::Key_Return);
    EXPECT_TRUE(WaitUntil([&] { return refusing.connects == 2; }, kWaitMs));
}

}  // namespace
}  // namespace mira
