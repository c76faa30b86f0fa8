// Process state, editions, the trace log, the notice rule, the poll loop, the close request,
// temporary files.
#include <filesystem>
#include <functional>
#include <string>

#include "app/command_line.h"
#include "base/deadline.h"
#include "base/editions.h"
#include "base/notice.h"
#include "base/regular_file.h"
#include "base/trace_log.h"
#include "firmware/catalogue.h"
#include "firmware/local_firmware.h"
#include "firmware/local_ftp.h"
#include "firmware/temp_files.h"
#include "tests/fixture.h"
#include "tests/page_cases.h"

namespace mira::test {
namespace {

// Checks the updater's supporting behaviour, mostly by running tables of inputs through it and
// comparing the flags, log text, notices, timings and files that come out. Apart from the edition
// table, the tests build on CoreFixture and share its ctx, wizard, window and clock. State carries
// over from row to row, so the loops reset it or measure against a starting value before each
// case. Bare file names such as "log.htm" and "tmp.hex" count on the test's work folder being the
// current directory. Log tests open the trace first and then read the text back, so expected
// strings include the "<pre>" opening and CRLF line ends.
struct EditionCase {
    const char* path;
    int beta2, beta, newId, mp;
};

TEST(Editions, MarksInFileAndFolderNames) {
    // "BETA" is also the start of "BETA2", so the BETA2 rows expect beta to be 0: the longer mark
    // has to be tested first and has to end the search among the first three flags. MP is decided
    // separately and can join any of them.
    const EditionCase cases[] = {
        {"/opt/mira/mira-updater", 0, 0, 0, 0},
        {"/opt/mira/mira-updater_BETA2_MP", 1, 0, 0, 1},  // BETA2 wins over BETA; MP besides
        {"/opt/mira/BETA2_updater", 1, 0, 0, 0},
        {"/opt/mira/updater_BETA", 0, 1, 0, 0},
        {"/opt/mira/BETA_x/updater", 0, 1, 0, 0},
        {"/opt/mira/updater_NEWID", 0, 0, 1, 0},
        {"/opt/x_MP/mira-updater", 0, 0, 0, 1},  // a folder's mark counts
        {"/opt/MP_tools/mira-updater_NEWID", 0, 0, 1, 1},
        {"/opt/mira/updater_beta2_mp_newid", 0, 0, 0, 0},  // lower case sets nothing
        {"/opt/mira/updater_BETA_NEWID", 0, 1, 0, 0},      // at most one of the first three
    };
    for (const auto& c : cases) {
        // A fresh Editions for each path keeps a flag raised by one row from showing up in the
        // next.
        Editions editions;
        SetEditionFlags(editions, c.path);
        EXPECT_EQ(editions.editionBeta2, c.beta2) << c.path;
        EXPECT_EQ(editions.editionBeta, c.beta) << c.path;
        EXPECT_EQ(editions.editionNewId, c.newId) << c.path;
        EXPECT_EQ(editions.editionMp, c.mp) << c.path;
    }
}

using TraceLogTest = CoreFixture;

TEST_F(TraceLogTest, StartsWithPreAndWritesLineFeedsAsCrLf) {
    ctx.trace.Open();
    ctx.trace.Log(" OpenDeviceUsb( 0416, a316) Success\n");
    // Log adds no line end of its own: this text and the next call's form one line, and both line
    // feeds of the closing "\n\n" become CRLF.
    ctx.trace.Log("no line end, ");
    ctx.trace.Log("then one\n\n");
    EXPECT_EQ(LogText(),
              "<pre>\r\n OpenDeviceUsb( 0416, a316) Success\r\nno line end, then one\r\n\r\n");
}

TEST_F(TraceLogTest, EachRunTruncatesTheLog) {
    // The old log is far longer than the new one, so merely overwriting from the front would leave
    // a tail of x characters and fail the exact comparison.
    WriteOwnFile("log.htm", std::string(10000, 'x'));
    ctx.trace.Open();
    ctx.trace.Log("run two\n");
    EXPECT_EQ(LogText(), "<pre>\r\nrun two\r\n");
}

TEST_F(TraceLogTest, MilestonesReachTheDiskWithoutAClose) {
    ctx.trace.Open();
    ctx.trace.Log("\n<h1>transfered A code, Done</h1>\n");
    // Read through another handle without flushing ours.
    EXPECT_NE(ReadFile(workDir / "log.htm").find("<h1>transfered A code, Done</h1>"),
              std::string::npos);
}

TEST_F(TraceLogTest, UncreatableLogRunsOnWithDebugOutputOnly) {
    // The hook's lambda captures nothing, so the string it appends to needs static storage; being
    // static it also outlives the test, hence the clear.
    static std::string debug;
    debug.clear();
    debugOutput = [](const char* t) { debug += t; };
    // A folder in the way makes the log impossible to create, even for root.
    std::filesystem::create_directory("log.htm");
    ctx.trace.Open();
    EXPECT_FALSE(ctx.trace.IsOpen());
    ctx.trace.Log("still traced\n");
    EXPECT_EQ(ctx.notices.Show("ERROR (UPDATEA)", "FAIL to WRITE"), 1);
    // The debugger output gets the "<pre>" opening even though no file could be made, and its line
    // feeds stay bare. The notice shown just before adds nothing to it.
    EXPECT_EQ(debug, "<pre>\nstill traced\n");
}

TEST_F(TraceLogTest, FormatLogLineCutsAt255Characters) {
    const std::string longText(400, 'a');
    // The return value is the number of characters kept, not the 400 the full text would need. The
    // shorter line below fits whole: its 27 characters include the leading space and the line
    // feed.
    EXPECT_EQ(ctx.trace.Format("%s", longText.c_str()), 255);
    EXPECT_EQ(std::string(ctx.trace.line()), std::string(255, 'a'));
    EXPECT_EQ(ctx.trace.Format(" <b>dataTotalLen:%ld</b>\n", 28128L), 27);
    EXPECT_STREQ(ctx.trace.line(), " <b>dataTotalLen:28128</b>\n");
}

// Words from outside reach log.htm HTML-escaped, whichever way they come; the updater's own
// markup around them stays, and the debugger output (--verbose) gets them as they are.
TEST_F(TraceLogTest, OutsideTextIsEscapedInTheLogOnly) {
    static std::string debug;
    debugOutput = [](const char* t) { debug += t; };
    LocalFtpClientFactory local;
    UseFtp(&local);
    const std::filesystem::path srv = workDir / "srv";
    std::filesystem::create_directories(srv / "quarnhex");
    // The data record holds sixteen bytes of 0x11, which gives the figures expected from the
    // --firmware case: 16 bytes, and 16 * 0x11 = 0x0110 as the sum.
    const std::string hex =
        ":020000040000FA\r\n:10000000" + std::string(32, '1') + "E0\r\n:00000001FF\r\n";
    // Windows allows neither < nor > nor " in a file name: & and ' there.
#ifdef _WIN32
    static const std::string odd = "a&b'.hex", oddLogged = "a&amp;b'.hex";
#else
    static const std::string odd = "a&<b>\".hex", oddLogged = "a&amp;&lt;b&gt;&quot;.hex";
#endif
    WriteFile(odd, hex);
    const struct {
        const char* what;
        std::function<void()> run;
        std::string logHas;  // escaped, as the file holds it
        std::string raw;     // as it came: in the debugger output, never in the file
    } cases[] = {
        {"a server's reply",
         [this] { ctx.trace.LogOutside(" reply: 550 <script>x</script> & \"q\"\n"); },
         " reply: 550 &lt;script&gt;x&lt;/script&gt; &amp; &quot;q&quot;\r\n",
         "550 <script>x</script>"},
        {"an index's file name",
         [&] {
             // The index names a file that is not put in the folder, so Fetch fails after reading
             // the index, and the outside name reaches the log twice: in the updater's own words
             // and in the server's 550 reply.
             WriteFile(srv / "quarnhex" / "upg.txt", "KV_MIRAOEM,v1,0x1,<script>.hex\n");
             wizard.catalogue.SetServer(FileUrl(srv));
             EXPECT_EQ(wizard.catalogue.Fetch(CatalogueUse::UpdateRun, wizard.editions),
                       Outcome::Failed);
         },
         "the server has no file &lt;script&gt;.hex: 550 &lt;script&gt;.hex: no such file",
         "<script>.hex"},
        {"a --firmware file's name",
         [this] {
             uint32_t sum = 0;
             std::string why;
             UseLocalFirmware(ctx, odd, sum, why);
         },
         " --firmware " + oddLogged + ": <b>16 bytes, 16-bit sum 0x0110</b>\r\n", odd},
        {"the server address of the run's first line",
         [this] {
             wizard.catalogue.SetServer("file:///srv/<i>");
             wizard.TraceRunStart();
         },
         "server file:///srv/&lt;i&gt;, catalogue: unsigned, working folder", "file:///srv/<i>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewRun();
        // The debug string is emptied and the log opened anew for every row, so whatever the
        // searches below find was written by that row alone.
        debug.clear();
        ctx.trace.Open();
        c.run();
        ctx.trace.Close();
        const std::string log = LogText();
        EXPECT_NE(log.find(c.logHas), std::string::npos) << log;
        EXPECT_EQ(log.find(c.raw), std::string::npos) << log;
        EXPECT_NE(debug.find(c.raw), std::string::npos) << debug;
    }
    debugOutput = nullptr;
    // The factory lives on this test's stack, so the pointer to it has to be withdrawn before the
    // test returns.
    UseFtp(nullptr);
}

using NoticeTest = CoreFixture;

TEST_F(NoticeTest, TitleDecidesIconAndWhetherShown) {
    struct Case {
        const char* title;
        int uiActive;
        bool shown;
        NoticeIcon icon;
    };
    // With uiActive at 1 an information notice is held back, while errors and warnings appear
    // whatever its value. The same title "ok" is therefore expected once hidden and once shown.
    const Case cases[] = {
        {"ERROR (UpdateB)", 1, true, NoticeIcon::Error},
        {"ERROR (UpdateB)", 0, true, NoticeIcon::Error},
        {"NOTICE (sb)", 1, true, NoticeIcon::Warning},
        {"NOTICE ERROR", 1, true, NoticeIcon::Error},  // ERROR is tested first
        {"ok", 1, false, NoticeIcon::Information},
        {"ok", 0, true, NoticeIcon::Information},
        {"error", 1, false, NoticeIcon::Information},  // lower case is information
        {"notice", 0, true, NoticeIcon::Information},
    };
    for (const auto& c : cases) {
        // Recorded notices pile up across calls; emptying the list makes index 0 below the notice
        // of this row.
        window.notices.clear();
        ctx.notices.uiActive = c.uiActive;
        int result = ctx.notices.Show(c.title, "text");
        // This has to be an ASSERT, since the checks below read notices[0], which does not exist
        // if nothing was recorded.
        ASSERT_EQ(window.notices.size(), c.shown ? 1u : 0u) << c.title << " " << c.uiActive;
        EXPECT_EQ(result, c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(window.notices[0].icon, c.icon) << c.title;
            EXPECT_EQ(window.notices[0].title, c.title);
            EXPECT_TRUE(window.notices[0].owned);
        }
    }
}

TEST_F(NoticeTest, UnownedErrorHasNoTitleAndTheErrorIcon) {
    // By the title rule an empty title would count as information, so the error icon has to come
    // from this call itself and not from the title.
    ctx.notices.ShowUnownedError("fail to open index file", FailureCause::NoIndex);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, "");
    EXPECT_FALSE(window.notices[0].owned);
    EXPECT_EQ(window.notices[0].icon, NoticeIcon::Error);
}

using ShellTest = CoreFixture;

using RegularFileTest = CoreFixture;

// A file is read whole up to its limit, whatever size it claims when opened (a file in /proc
// claims 0 bytes); past the limit nothing is kept.
TEST_F(RegularFileTest, ReadsTheWholeFileUpToItsLimitWhateverSizeItClaims) {
    const std::string text(70000, 'x');  // more than one read's worth
    WriteFile("text.txt", text);
    struct Case {
        std::string path;
        std::uint64_t limit;
        RegularFileRead result;
    };
    // The first two rows sit on either side of the edge: a limit equal to the file's size is
    // enough, and one byte less is TooLarge.
    std::vector<Case> cases = {
        {"text.txt", text.size(), RegularFileRead::Done},
        {"text.txt", text.size() - 1, RegularFileRead::TooLarge},
#ifdef __linux__
        {"/proc/self/maps", 1u << 20, RegularFileRead::Done},
        {"/proc/self/maps", 100, RegularFileRead::TooLarge},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " within " + std::to_string(c.limit));
        // The string starts out filled so that the TooLarge rows prove it is emptied, not merely
        // left alone.
        std::string got = "left over", why;
        EXPECT_EQ(ReadRegularFile(c.path, c.limit, got, why), c.result);
        if (c.result != RegularFileRead::Done)
            EXPECT_EQ(got, "");
        else if (c.path == "text.txt")
            EXPECT_EQ(got, text);
        else  // the map ends with a whole line, the stack's among the lines before it
            EXPECT_TRUE(got.find("[stack]") != std::string::npos && got.back() == '\n') << got;
    }
}

// The one poll loop: when questions are asked, when the bound ends the wait, and whether an
// answer at or after the bound counts, on the virtual clock.
class PollTest : public CoreFixture {};

struct PollCase {
    const char* what;
    PollPlan plan;
    uint64_t answerFrom;  // ready() answers true from this time on
    bool result;
    // Counted in milliseconds from the start of the poll, as is answerFrom, because the virtual
    // clock runs on from row to row.
    uint64_t endsAt;
    int questions;
    int pumps;  // window pumps during the pauses
};

TEST_F(PollTest, AsksEveryPauseUntilAnsweredOrTheBound) {
    constexpr uint64_t kNever = UINT64_MAX;
    // In the first row questions fall at 0, 100, 200 and 300 ms; the answer holds from 250, so the
    // fourth succeeds at 300. Pausing first drops the question at 0, leaving three. In the refused
    // row questions fall at 1000, 2000, 3000 and 4000: the last is answered true but lies past the
    // 3000 bound, so the result is false at 4000. The pumping row has two pauses of 50 ms with six
    // pumps each, one more than the five 10 ms steps in a pause.
    const PollCase cases[] = {
        {"ask, then pause", {.everyMs = 100, .limitMs = 1000}, 250, true, 300, 4, 0},
        {"answer at once", {.everyMs = 100, .limitMs = 1000}, 0, true, 0, 1, 0},
        {"bound: last question at 900, ends after its pause",
         {.everyMs = 100, .limitMs = 1000},
         kNever,
         false,
         1000,
         10,
         0},
        {"pause first",
         {.everyMs = 100, .limitMs = 1000, .pauseFirst = true},
         250,
         true,
         300,
         3,
         0},
        {"pause first: an answer at the bound counts",
         {.everyMs = 100, .limitMs = 1000, .pauseFirst = true},
         1000,
         true,
         1000,
         10,
         0},
        {"pause first, bound",
         {.everyMs = 100, .limitMs = 1000, .pauseFirst = true},
         kNever,
         false,
         1000,
         10,
         0},
        {"late answer refused: at the bound it still counts",
         {.everyMs = 1000, .limitMs = 3000, .pauseFirst = true, .lateAnswerRefused = true},
         3000,
         true,
         3000,
         3,
         0},
        {"late answer refused: one more question after the bound, refused",
         {.everyMs = 1000, .limitMs = 3000, .pauseFirst = true, .lateAnswerRefused = true},
         3500,
         false,
         4000,
         4,
         0},
        {"pumping pause: a pump every 10 ms",
         {.everyMs = 50, .limitMs = 100, .pumping = true},
         kNever,
         false,
         100,
         2,
         12},
    };
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t start = clock.NowMs();
        const int pumpsBefore = window.pumpCount;
        int questions = 0;
        // The question only counts itself and reads the clock, so all the time measured here comes
        // from PollUntil's own pauses.
        const bool result = PollUntil(ctx, c.plan, [&] {
            ++questions;
            return c.answerFrom != kNever && clock.NowMs() - start >= c.answerFrom;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(clock.NowMs() - start, c.endsAt);
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(window.pumpCount - pumpsBefore, c.pumps);
    }
}

TEST_F(ShellTest, CloseRequestObeyedOnlyOutsideATransfer) {
    // These statuses border the transfer range from outside, 0 just below it and 20 just above;
    // the second loop takes both ends of that range, 1 and 19, and one value between them.
    for (int s : {-2, -1, 0, 20}) {
        window.dialogEnded = false;
        ShowPage(PageOfStatus(s));
        wizard.OnBye();
        EXPECT_TRUE(window.dialogEnded) << s;
    }
    for (int s : {1, 10, 19}) {
        window.dialogEnded = false;
        ShowPage(PageOfStatus(s));
        wizard.OnBye();
        EXPECT_FALSE(window.dialogEnded) << s;
    }
}

TEST_F(ShellTest, TemporaryFilesGoAtStartAndAtExitOnce) {
    // Skipping three characters drops the prefix of each entry and leaves a bare file name, while
    // the check below uses the entry as it stands. Both must lead to the same file, so a prefix of
    // another length in TEMP_FILES would upset this test.
    for (const char* name : TEMP_FILES) WriteOwnFile(name + 3, "old");
    // This name shares the .hex ending with tmp.hex but must survive: the cleanup goes by its list
    // of names, not by extension.
    WriteFile("keep.hex", "mine");
    wizard.OnInitDialog();
    for (const char* name : TEMP_FILES) EXPECT_FALSE(std::filesystem::exists(name)) << name;
    EXPECT_TRUE(std::filesystem::exists("keep.hex"));

    // Written after the start-up cleanup has run, so only the one at exit can remove it.
    WriteOwnFile("tmp.hex", "downloaded");
    wizard.ExitCleanup();
    EXPECT_FALSE(std::filesystem::exists("tmp.hex"));
    EXPECT_FALSE(ctx.trace.IsOpen());
    WriteFile("tmp.hex", "again");
    wizard.ExitCleanup();  // at most once
    EXPECT_TRUE(std::filesystem::exists("tmp.hex"));
}

TEST_F(ShellTest, InitDialogSetsUpInOrder) {
    window.programPath = "/opt/tools_MP/mira-updater";
    wizard.OnInitDialog();
    EXPECT_EQ(wizard.page(), Page::Welcome());
    EXPECT_EQ(ctx.notices.uiActive, 1);
    EXPECT_TRUE(window.timerRunning);
    EXPECT_EQ(window.timerPeriod, 300);
    EXPECT_EQ(wizard.editions.editionMp, 1);
    EXPECT_EQ(window.title, "");  // the MP edition keeps the template's title
    EXPECT_FALSE(window.mainButtonVisible);
    // The run line first, then the trace of the Parts as ever.
#ifdef _WIN32
    const std::string kSystem = ", Windows x86_64";
#else
    const std::string kSystem = ", Linux x86_64";
#endif
    const std::string log = LogText();
    const std::string run = " run: ";
    ASSERT_EQ(log.rfind("<pre>\r\n" + run, 0), 0u) << log;
    // Position 7 lies just past "<pre>" and its CRLF, so the search finds the end of the run line
    // and not that of the opening.
    const size_t end = log.find("\r\n", 7);
    const std::string line = log.substr(7, end - 7);
    EXPECT_EQ(
        line.substr(run.size() + 23),  // past "YYYY-MM-DD HH:MM:SS UTC"
        std::string(", mira-updater ") + kProgramVersion + kSystem + ", edition standard ZERivo, " +
            // A build without a default server says so in words.
            (wizard.catalogue.Server().empty()
                 ? std::string("no server (this build names none: set one with --server "
                               "or in the settings file)")
                 : "server " + wizard.catalogue.Server()) +
            ", catalogue: unsigned, working folder " + std::filesystem::current_path().string())
        << line;
    // Comparing everything after the run line, its CRLF skipped, also proves that start-up logs
    // nothing beyond this one paint line.
    EXPECT_EQ(log.substr(end + 2), "<font color=#e1e1e1>OnPaint(), STATUS_OF_PNG:-2</font>\r\n");
    wizard.ExitCleanup();
    const std::string closed = ReadFile(workDir / "log.htm");
    EXPECT_NE(closed.find("</font>\r\n end: closed on the welcome page, "), std::string::npos)
        << closed;
    // The expected ending is exactly 20 characters with its CRLF. The elapsed seconds before it
    // differ from run to run and are left unchecked.
    EXPECT_EQ(closed.substr(closed.size() - 20), " s after the start\r\n");

    NewRun();
    // This path carries no edition mark, so here the dialog's title is set, unlike in the MP run
    // above.
    window.programPath = "/opt/mira/mira-updater";
    wizard.OnInitDialog();
    EXPECT_EQ(window.title, "Ostrevan");
}

}  // namespace
}  // namespace mira::test
