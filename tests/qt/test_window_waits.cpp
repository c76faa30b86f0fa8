// The real dialog, offscreen, through long waits: it keeps answering while the loader is silent.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "backends/curl_ftp.h"

#include "tests/fixture.h"
#include "tests/qt/dialog_rig.h"

namespace mira {
namespace {

using qtrig::DialogRig;
using qtrig::NoticeCloser;
using qtrig::WaitUntil;

constexpr int kWaitMs = 5000;

TEST(WindowWaits, TheWindowAnswersWhileTheLoaderIsSilent) {
    DialogRig rig{MIRA_BINARY_DIR "/meta", MIRA_SOURCE_DIR "/res/demo"};
    ASSERT_EQ(rig.error(), "");
    NoticeCloser notices;
    MainDialog& dialog = rig.dialog();
    rig.Start();
    rig.Plug("loader").ApplyFault("silent-loader");
    ASSERT_TRUE(WaitUntil([&] { return dialog.mainButton()->isVisible(); }, kWaitMs));

    // Each dispatch of the window's events while the update runs, on the run's clock (the
    // loader's 5 s of silence pass on it); Escape and the panel's shortcut once in the silence.
    std::vector<uint64_t> dispatched;
    bool escaped = false, panelAnswered = false;
    QTimer spy;
    spy.setInterval(0);
    QObject::connect(&spy, &QTimer::timeout, [&] {
        if (rig.wizard().page().kind != PageKind::Updating) return;
        dispatched.push_back(rig.clock.NowMs());
        const bool silent = dispatched.back() - dispatched.front() > 1000;
        if (silent && !escaped) {
            escaped = true;
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QTest::keyClick(&dialog, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
            panelAnswered = dialog.engineeringPanel()->isVisible();
            QTest::keyClick(&dialog, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        }
    });
    spy.start();
    QTest::mouseClick(dialog.mainButton(), Qt::LeftButton);  // the whole run inside the click
    spy.stop();

    ASSERT_EQ(rig.wizard().page(), Page::Failed());
    ASSERT_GE(dispatched.size(), 2u);
    uint64_t longest = 0;
    for (size_t i = 1; i < dispatched.size(); ++i)
        longest = std::max(longest, dispatched[i] - dispatched[i - 1]);
    EXPECT_LE(longest, 100u) << "the window's events waited " << longest << " ms";
    // The run went through the loader's whole bound of silence.
    EXPECT_GE(dispatched.back() - dispatched.front(), 5000u);
    EXPECT_TRUE(escaped);
    EXPECT_TRUE(panelAnswered);
    rig.context().trace.Flush();
    EXPECT_NE(test::ReadFile(rig.workDir() / "log.htm")
                  .find(" close refused: the adapter is being written"),
              std::string::npos);
    EXPECT_FALSE(rig.finished());
    ASSERT_FALSE(notices.notices.empty());
    EXPECT_EQ(notices.notices[0].rfind("ERROR (UPDATEA): no reply 0x", 0), 0u)
        << notices.notices[0];
}

// A server that takes the connection and never greets: the real FTP client waits for it.
class MuteServer {
  public:
    MuteServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(fd_, 4) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~MuteServer() {
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(WindowWaits, EscapeWhileContactingTheServerStopsTheFetchAndEndsAtOnce) {
    MuteServer mute;
    ASSERT_NE(mute.port(), 0);
    DialogRig rig{MIRA_BINARY_DIR "/meta", MIRA_SOURCE_DIR "/res/demo"};
    ASSERT_EQ(rig.error(), "");
    NoticeCloser notices;
    FtpBounds bounds;
    bounds.pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    CurlFtpClientFactory curl(bounds);
    rig.UseFtp(&curl);
    rig.wizard().catalogue.SetServer("127.0.0.1:" + std::to_string(mute.port()));

    // Escape once the page says it contacts the server (the fetch dispatches the events).
    QElapsedTimer sinceEscape;
    bool escaped = false;
    QTimer spy;
    spy.setInterval(20);
    QObject::connect(&spy, &QTimer::timeout, [&] {
        if (escaped || !rig.wizard().catalogue.Fetching()) return;
        escaped = true;
        sinceEscape.start();
        QTest::keyClick(&rig.dialog(), Qt::Key_Escape);
    });
    spy.start();
    rig.Start();
    ASSERT_TRUE(WaitUntil([&] { return escaped && !rig.wizard().catalogue.Fetching(); }, 20000));
    EXPECT_LT(sinceEscape.elapsed(), 1000);
    EXPECT_TRUE(rig.finished());
    EXPECT_FALSE(rig.dialog().isVisible());
    // No box about a program the user has closed.
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(notices.notices, std::vector<std::string>{});
}

}  // namespace
}  // namespace mira
