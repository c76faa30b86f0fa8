// The pages as layer lists, the button captions, the tick box and the end of a window move.
#include <cstring>
#include <string>
#include <vector>

#include "base/editions.h"
#include "base/trace_log.h"
#include "firmware/catalogue.h"
#include "tests/fixture.h"
#include "tests/page_cases.h"
#include "updater/page_renderer.h"

namespace mira::test {
namespace {

// One layer as a short line: "pic meta/bar.png 0,401 642x83", "res 162 0,0 642x483",
// "text 'Complete' 265,340 #ffffff 17".
std::vector<std::string> Layers(const std::vector<DrawOp>& ops) {
    // One string goes in for each op, in drawing order, so comparing the whole vector checks a
    // page's layers and their order at once.
    std::vector<std::string> out;
    char buf[512];
    for (const DrawOp& op : ops) {
        // Each kind has to fill buf itself, because the push after the switch copies whatever buf
        // holds. A kind added to DrawOp needs its own case here.
        switch (op.kind) {
            case DrawOp::PictureFile:
                // %g drops trailing zeros, so a coordinate of 401.0 prints as 401 and the expected
                // lines can be written with plain integers.
                std::snprintf(buf, sizeof buf, "pic %s %g,%g %dx%d", op.what.c_str(), op.x, op.y,
                              op.w, op.h);
                break;
            case DrawOp::ResourcePicture:
                std::snprintf(buf, sizeof buf, "res %d %g,%g %dx%d", op.id, op.x, op.y, op.w, op.h);
                break;
            case DrawOp::RestoreDamage:
                std::snprintf(buf, sizeof buf, "restore %d", op.id);
                break;
            case DrawOp::Text:
                // The colour becomes two lower-case hex digits per channel: 180, 220, 255 gives
                // #b4dcff.
                std::snprintf(buf, sizeof buf, "text '%s' %g,%g #%02x%02x%02x %g", op.what.c_str(),
                              op.x, op.y, op.colour.r, op.colour.g, op.colour.b, op.pointSize);
                break;
            case DrawOp::IconCentred:
                std::snprintf(buf, sizeof buf, "icon");
                break;
            case DrawOp::Rect:
                std::snprintf(buf, sizeof buf, "rect %g,%g %dx%d #%02x%02x%02x", op.x, op.y, op.w,
                              op.h, op.colour.r, op.colour.g, op.colour.b);
                break;
        }
        out.push_back(buf);
    }
    return out;
}

// Adds Paint to the shared fixture, so a test can name a page and get back the lines that one
// OnPaint call recorded.
class PagesTest : public CoreFixture {
  protected:
    std::vector<std::string> Paint(Page p) {
        ShowPage(p);
        // Cleared after ShowPage and before OnPaint, so neither the page change nor an earlier
        // paint can add layers to the result. Other window state, such as the visibility flags, is
        // kept for the test to check.
        window.canvasRec.ops.clear();
        wizard.OnPaint();
        return Layers(window.canvasRec.ops);
    }
};

// All pages run on the same window and wizard, so each block starts from what the last one left.
// The flags are set by hand where a check would otherwise pass on a leftover value.
TEST_F(PagesTest, EveryPageDrawsItsLayersInOrder) {
    CatalogueResult found;
    found.version = "v2.31";
    wizard.catalogue.Settle(found);  // no server here: the fetch returns at once
    const std::vector<std::string> welcome = {
        "restore 162",
        "res 162 0,0 642x483",
        "pic meta/lumoxane_TP1_AddStep01.png 0,0 642x483",
        "text 'Firmware\nUpdate' 10,10 #b4dcff 23",
        "text 'The lastest version\nv2.31' 15,105 #4baaf3 11",
        "pic meta/bar.png 0,401 642x83",
        "text 'Press/hold button, and then connect USB to PC.' 10,414 #ffffff 12",
    };
    EXPECT_EQ(Paint(Page::Welcome()), welcome);

    const std::vector<std::string> failed = {
        "restore 162",
        "res 162 0,0 642x483",
        "pic meta/fail.png 188,90 264x242",
        "text '  Failed ' 265,340 #ffffff 17",
        "pic meta/bar.png 0,401 642x83",
        "text 'The setup didn't finish and will restart.\n(We suggest removing converter now)' "
        "10,415 #ffffff 12",
    };
    // Both flags start opposite to what is expected below, so the checks hold only if showing or
    // painting the Failed page changes them.
    window.mainButtonVisible = false;
    window.progressVisible = true;
    // The page's own layers come first; the plain-words advice follows (tested on its own).
    const std::vector<std::string> failedPage = Paint(Page::Failed());
    // Stops the test here if the page is too short, since begin() + failed.size() below would
    // otherwise run past the end. Strictly greater also demands at least one advice layer after
    // these six.
    ASSERT_GT(failedPage.size(), failed.size());
    EXPECT_EQ(std::vector<std::string>(failedPage.begin(), failedPage.begin() + failed.size()),
              failed);
    EXPECT_TRUE(window.mainButtonVisible);
    EXPECT_FALSE(window.progressVisible);  // no full green bar beside the red cross

    // State 7 draws no background picture, only the bar and the warning. "DO NOT" is drawn a
    // second time at the same point, in green, over the first words of the white line.
    const std::vector<std::string> updating = {
        "restore 162",
        "pic meta/bar.png 0,401 642x83",
        "text 'DO NOT remove the converter' 10,430 #ffffff 12",
        "text 'DO NOT' 10,430 #00ff00 12",
    };
    window.progressVisible = false;
    EXPECT_EQ(Paint(Page::Updating(7)), updating);
    EXPECT_FALSE(window.progressVisible);  // only state 0 shows the bar
    // The first update page clears the welcome page's notes and says what it writes.
    const std::vector<std::string> firstUpdating = {
        "restore 162",
        "res 162 0,0 642x483",
        "pic meta/lumoxane_TP1_AddStep01.png 0,0 642x483",
        "text 'Firmware\nUpdate' 10,10 #b4dcff 23",
        "text 'Writing\nv2.31' 15,105 #4baaf3 11",
        "pic meta/bar.png 0,401 642x83",
        "text 'DO NOT remove the converter' 10,430 #ffffff 12",
        "text 'DO NOT' 10,430 #00ff00 12",
    };
    EXPECT_EQ(Paint(Page::Updating(0)), firstUpdating);
    EXPECT_TRUE(window.progressVisible);

    const std::vector<std::string> complete = {
        "restore 162",
        "res 162 0,0 642x483",
        "pic meta/ok.png 188,90 264x242",
        "text 'Complete' 265,340 #ffffff 17",
        "pic meta/bar.png 0,401 642x83",
        "text 'Firmware successfully updated.' 10,430 #ffffff 12",
        "text 'v2.31 is on the adapter now.' 10,453 #96c8ff 11",
    };
    // The Failed page left the button visible, so it is hidden again to make the last check of
    // this block mean something. The progress bar is still visible from state 0, which does the
    // same for its check.
    window.mainButtonVisible = false;
    RunResult wrote;  // the Complete page names what its run wrote
    wrote.image = {WrittenKind::CatalogueImage, "v2.31", 0x0749};
    // This has to come before the paint: the last expected layer takes its v2.31 from this result.
    wizard.ShowResult(wrote, /*paintLater=*/true);
    EXPECT_EQ(Paint(Page::Complete()), complete);
    EXPECT_FALSE(window.progressVisible);
    EXPECT_TRUE(window.mainButtonVisible);

    EXPECT_EQ(Paint(Page::Updating(21)),
              std::vector<std::string>{"restore 162"});  // an unlisted state
}

TEST_F(PagesTest, NoTextsInTheEngineeringPresentationAndAnIconWhenMinimized) {
    wizard.catalogue.Settle({});
    ctx.notices.uiActive = 0;
    // rfind with position 0 can match only at the start of the string, so this is a prefix test. A
    // picture whose path merely contains "text" would still pass.
    for (const std::string& layer : Paint(Page::Complete()))
        EXPECT_NE(layer.rfind("text", 0), 0u) << layer;
    window.minimized = true;
    // The icon is the entire list: when minimized, not even the "restore 162" layer that opens the
    // other pages is drawn.
    EXPECT_EQ(Paint(Page::Welcome()), std::vector<std::string>{"icon"});
    // Checked after both a normal and a minimized paint, so each of these paths must leave the
    // counter at zero.
    EXPECT_EQ(wizard.view.paintBusy, 0);
}

TEST_F(PagesTest, EveryPaintIsTracedInGreyAndOnlyProgressPagesPump) {
    wizard.catalogue.Settle({});
    // Opened before the first paint so that both trace lines land in the log, after the <pre>
    // header that opening writes.
    ctx.trace.Open();
    Paint(Page::Welcome());
    EXPECT_EQ(window.pumpCount, 0);
    Paint(Page::Complete());
    // The count runs on from the Welcome paint, so 1 means that the Complete page alone pumped,
    // and once.
    EXPECT_EQ(window.pumpCount, 1);
    // The whole log is compared, so a paint that traced twice or not at all would fail. Welcome is
    // status -2 and Complete is 20.
    EXPECT_EQ(LogText(),
              "<pre>\r\n<font color=#e1e1e1>OnPaint(), STATUS_OF_PNG:-2</font>\r\n"
              "<font color=#e1e1e1>OnPaint(), STATUS_OF_PNG:20</font>\r\n");
}

using ButtonCaption = CoreFixture;

TEST_F(ButtonCaption, FollowsStateAndEdition) {
    // The edition changes the caption at -2, and 5 shows the edition's name as well. FINISH at 20
    // is the same for both editions, and BACK at -1 appears even with mp set to 1.
    struct Case {
        int s, mp;
        const char* caption;
    } cases[] = {{-2, 0, "START"}, {-2, 1, "ZERivo"}, {0, 0, "START"},  {5, 1, "ZERivo"},
                 {-1, 1, "BACK"},  {20, 1, "FINISH"}, {20, 0, "FINISH"}};
    for (const Case& c : cases) {
        ShowPage(PageOfStatus(c.s));
        // Set after the page is shown, so the caption has to follow the edition's value at the
        // time of the call.
        wizard.editions.editionMp = c.mp;
        EXPECT_STREQ(wizard.MainButtonCaption(), c.caption) << c.s << " " << c.mp;
    }
}

using PointerTest = CoreFixture;

TEST_F(PointerTest, TickBoxTogglesOnlyInsideItsAreaOnTheWelcomePage) {
    struct Click {
        int x, y;
        // The points sit on and just outside each edge. The area includes its borders: x from 10
        // to 40 and y from 444 to 470 toggle, while 9, 41, 443 and 471 do not.
        bool toggles;
    } clicks[] = {{10, 444, true},  {40, 470, true}, {41, 450, false},
                  {20, 471, false}, {9, 450, false}, {25, 443, false}};
    for (const Click& c : clicks) {
        // A hit flips the value, so without this reset a second hit would turn it back to 0 and
        // look like a miss.
        wizard.view.compatSelected = 0;
        wizard.OnLButtonDown(c.x, c.y);
        EXPECT_EQ(wizard.view.compatSelected, c.toggles ? 1 : 0) << c.x << "," << c.y;
    }
    wizard.view.compatSelected = 0;
    window.canvasRec.ops.clear();
    // The first click ticks the box and the second clears it. Each redraws just the box and its
    // label: sel2 with white text, then sel0 with grey.
    wizard.OnLButtonDown(20, 450);
    wizard.OnLButtonDown(20, 450);
    EXPECT_EQ(
        Layers(window.canvasRec.ops),
        (std::vector<std::string>{"pic meta/sel2.png 15,445 25x19",
                                  "text 'Controller Compatibility Update' 42,443 #ffffff 12",
                                  "pic meta/sel0.png 15,445 25x19",
                                  "text 'Controller Compatibility Update' 42,443 #888888 12"}));

    ShowPage(Page::Complete());
    // The same point toggled on the welcome page, so here only the page can be the reason that
    // nothing changes.
    wizard.OnLButtonDown(20, 450);
    EXPECT_EQ(wizard.view.compatSelected, 0);
}

TEST_F(PointerTest, DriverCommandsOnlyShowTheirNotice) {
    wizard.OnInstallDriver();
    wizard.OnUninstallDriver();
    // An ASSERT, because the lines below index both notices and must not run on a shorter list.
    ASSERT_EQ(window.notices.size(), 2u);
    EXPECT_EQ(window.notices[0].title, "NOTICE");
    EXPECT_EQ(window.notices[0].text, "Driver is unnecessary");
    EXPECT_EQ(window.notices[0].icon, NoticeIcon::Warning);
    EXPECT_EQ(window.notices[1].text, "NO driver is needed of this version.");
}

}  // namespace
}  // namespace mira::test
