// --command on the simulated bus and the virtual clock: the exit code and what is printed where,
// for commands whose device is there, absent, or of the other family, with a catalogue that
// cannot be reached.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/stop_request.h"
#include "base/trace_log.h"
#include "firmware/catalogue.h"
#include "firmware/index_line.h"
#include "tests/command_fixture.h"
#include "updater/page_renderer.h"

namespace mira::test {
namespace {

bool HasLineStarting(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0 || text.find("\n" + start) != std::string::npos;
}

using CommandRunnerTest = CommandFixture;

// A source whose catalogue has already found what the test says, as a fetch would have.
struct SettledSource : RunSource {
    CatalogueResult found;
    void ApplyTo(Wizard& run) const override {
        RunSource::ApplyTo(run);
        run.catalogue.Settle(found);
    }
};

TEST_F(CommandRunnerTest, ExitCodeAndLinesByCommandAndAdapter) {
    struct Case {
        const char* command;
        const char* device;  // a SimMiraDevice mode, or "" for none
        int exitCode;
        const char* outHas;  // a line on standard output
        const char* errHas;  // a line on standard error ("": no notice there)
    };
    const Case cases[] = {
        {"start-b", "app", 0,
         "startB (no confirm): Already Sended \"21 09 70 01 ... QXAXXXX\" to VIDPID_MIRA", ""},
        {"start-b", "", 1, "start-b: failed", "NOTICE (sb): VIDPID (2f7b,1cf?) Not Found."},
        {"start-b", "tarn-update", 1, "start-b: failed",
         "NOTICE (sb): VIDPID (2f7b,1cf?) Not Found."},
        {"tarn-quit41", "tarn-update", 0, "tarn-quit41: done", ""},
        {"tarn-quit41", "", 1, "tarn-quit41: failed",
         "ERROR (tarn q41): TARN_UPGB_VIDPID not found"},
        {"tarn-quit41", "app", 1, "tarn-quit41: failed",
         "ERROR (tarn q41): TARN_UPGB_VIDPID not found"},
        {"tarn-quit4220", "tarn-update", 0, "tarn-quit4220: done", ""},
        {"tarn-quit4220", "", 1, "tarn-quit4220: failed",
         "ERROR (tarnq4220): TARN_UPGB_VIDPID not found"},
        {"get-version", "loader", 0, "CMD_GET_VERSION: 00 ", ""},
        {"get-version", "", 1, "get-version: failed", "ERROR (K10): aCodeDevice = NULL"},
        {"ask-mode", "app", 0, "Mode: the MIRA adapter's application (2f7b:0ef1)", ""},
        {"ask-mode", "loader", 0, "Mode: the chip loader (0416:a316)", ""},
        {"ask-mode", "", 1, "ask-mode: failed", "ERROR (in findUsb): VIDPID Uknow"},
        {"ask-mode", "tarn-update", 1, "ask-mode: failed", "ERROR (in findUsb): VIDPID Uknow"},
        {"device-info", "app", 0, "Device Info (no EP0): \\x01MIRA QXA210W v2.05 ", ""},
        {"device-info", "", 1, "device-info: failed", "NOTICE (sb): VIDPID (2f7b,1cf?) Not Found."},
        // A command that needs no firmware is not failed by the catalogue; one that does is.
        {"install-driver", "", 0, "NOTICE: Driver is unnecessary", ""},
        // Without firmware in hand the update does not start: the adapter is left alone. The
        // catalogue's box says why, once.
        {"update-all", "loader", 1, "update-all: failed", "The firmware server file:"},
    };
    UseFtp(&local);
    source.server = FileUrl(workDir / "no-server");
    // The folder's name is written with "/" or "\\" as the system has it.
    const std::string catalogueError = "no-server cannot be opened";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " with " + (*c.device ? c.device : "nothing"));
        FreshBus(c.device);
        NewRun();
        const CommandPrinted printed = RunCaught(c.command);
        EXPECT_EQ(printed.exitCode, c.exitCode);
        const std::string &outText = printed.out, &errText = printed.err;

        EXPECT_TRUE(HasLineStarting(outText, c.outHas)) << outText;
        EXPECT_NE(outText.find(std::string(c.command) + (c.exitCode ? ": failed\n" : ": done\n")),
                  std::string::npos)
            << outText;
        // Standard error: the catalogue's line, and this command's own failure if any (progress
        // lines may come between).
        EXPECT_NE(errText.find(catalogueError), std::string::npos) << errText;
        if (*c.errHas) {
            EXPECT_TRUE(HasLineStarting(errText, c.errHas)) << errText;
        } else {
            EXPECT_FALSE(HasLineStarting(errText, "ERROR")) << errText;
            EXPECT_FALSE(HasLineStarting(errText, "NOTICE")) << errText;
        }
    }
}

TEST_F(CommandRunnerTest, AnUpdateWithoutAnAdapterSaysHowToConnectIt) {
    UseFtp(&local);
    source.server = FileUrl(MIRA_SOURCE_DIR "/res/demo");
    FreshBus("");
    const CommandPrinted printed = RunCaught("update-all");
    EXPECT_EQ(printed.exitCode, 1);
    const std::string& errText = printed.err;
    EXPECT_TRUE(HasLineStarting(errText,
                                "mira-updater: no adapter was found: plug the adapter in while "
                                "holding its button, then run the command again"))
        << errText;
}

// update-all with the adapter running its application: one that reports the catalogue's version
// (v2.31) is left as it is, unless --reinstall; any other version, or one that does not parse, is
// written as before.
TEST_F(CommandRunnerTest, UpdateAllLeavesAnAdapterThatIsAlreadyUpToDate) {
    const struct {
        const char* what;
        const char* report;  // what the adapter says it runs
        bool reinstall;
        bool upToDate;
    } cases[] = {
        {"the same", "MIRA QXA210W v2.31", false, true},
        {"the same, with a third number", "MIRA QXA210W v2.31.0", false, true},
        {"the same, --reinstall", "MIRA QXA210W v2.31", true, false},
        {"older", "MIRA QXA210W v2.05", false, false},
        {"newer", "MIRA QXA210W v2.40", false, false},
        {"unparsable", "MIRA QXA210W v2.31beta", false, false},
        {"no version", "MIRA QXA210W", false, false},
    };
    UseFtp(&local);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewRun();
        source.server = FileUrl(MIRA_SOURCE_DIR "/res/demo");
        source.reinstall = c.reinstall;
        SimMiraDevice& adapter = *FreshBus("app");
        adapter.model().infoText = c.report;
        const CommandPrinted printed = RunCaught("update-all");
        EXPECT_EQ(printed.exitCode, 0);
        const std::string &outText = printed.out, &errText = printed.err;
        EXPECT_NE(outText.find("update-all: done\n"), std::string::npos) << outText << errText;
        const std::string upToDate = std::string("The adapter already runs ") + c.report +
                                     ", the catalogue's version: it is up to date, nothing was "
                                     "written (--reinstall writes it again)\n";
        EXPECT_EQ(outText.find(upToDate) != std::string::npos, c.upToDate) << outText;
        // Left as it is: asked what it runs (startB), and nothing else; written: it went into
        // its loader, which took the firmware.
        const auto& commands = adapter.model().commands;
        if (c.upToDate) {
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_EQ(commands[0][1], 0x01);  // startB
            EXPECT_EQ(adapter.model().writeCount(), 1);
        } else {
            EXPECT_GT(adapter.model().writeCount(), 10);
        }
    }
}

// Counts connections to the server.
class CountingLocalFtp : public LocalFtpClientFactory {
  public:
    std::unique_ptr<FtpSession> Connect(const std::string& address, const std::string& userAgent,
                                        std::string& errorText) override {
        ++connects;
        return LocalFtpClientFactory::Connect(address, userAgent, errorText);
    }
    int connects = 0;
};

// A headless update-all asks the server for an index it cannot have once: the start-up's fetch
// and the update's are one run, so the notice comes once and a stalled index is waited for once.
TEST_F(CommandRunnerTest, UpdateAllFetchesAFailedIndexOnce) {
    const struct {
        const char* what;
        const char* index;  // null: the server has none
        const char* errOnce;
    } cases[] = {
        {"no index on the server", nullptr, "fail to open index file"},
        {"no line for this product", "KV_OTHER,v1,0x1,fw.hex\n",
         "no line of the index upg.txt (1 lines) holds this product's key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path srv = workDir / "srv";
        std::filesystem::remove_all(srv);
        std::filesystem::remove(workDir / "upg.txt");
        std::filesystem::create_directories(srv / "quarnhex");
        if (c.index) WriteFile(srv / "quarnhex" / "upg.txt", c.index);
        CountingLocalFtp counting;
        UseFtp(&counting);
        FreshBus("loader");
        NewRun();
        source.server = FileUrl(srv);
        const CommandPrinted printed = RunCaught("update-all");
        EXPECT_EQ(printed.exitCode, kCommandFailed);
        const std::string& errText = printed.err;
        EXPECT_EQ(counting.connects, 1);
        EXPECT_EQ(Count(errText, c.errOnce), 1u) << errText;
        EXPECT_EQ(Count(errText, "Downloading firmware"), 1u) << errText;
    }
}

// The index's version reads the same on the welcome page and on the terminal: valid UTF-8 as it
// is, anything else as Latin-1.
TEST_F(CommandRunnerTest, TheVersionIsDecodedOnceForThePageAndTheTerminal) {
    const struct {
        const char* what;
        std::string version;  // as the index has it (at most 11 bytes)
        std::string shown;    // UTF-8
    } cases[] = {
        {"ASCII", "v2.7.1", "v2.7.1"},
        {"UTF-8", "v2.7.1-\xC3\xBC\xC3\xBC", "v2.7.1-\xC3\xBC\xC3\xBC"},
        {"Latin-1", "v2.7.1-\xFC\xFC", "v2.7.1-\xC3\xBC\xC3\xBC"},
        {"UTF-8 cut by the 11 bytes", "v2.7.1.1-\xC3\xBC\xE2\x82", "v2.7.1.1-\xC3\xBC"},
        {"an overlong form is no UTF-8", "v1-\xC0\xAF", "v1-\xC3\x80\xC2\xAF"},
        {"the line end of a last field", "v2.0\n", "v2.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IndexTextForPeople(c.version), c.shown);
        // The welcome page.
        NewRun();
        CatalogueResult found;
        found.version = c.version;
        found.expectedSum = 0x1234;
        wizard.catalogue.Settle(found);
        SettledSource settled;
        settled.found = found;
        window.canvasRec.ops.clear();
        wizard.OnPaint();
        bool painted = false;
        for (const DrawOp& op : window.canvasRec.ops)
            painted = painted || op.what == "The lastest version\n" + c.shown;
        EXPECT_TRUE(painted);
        // The terminal's closing line of update-all (the update fails: no firmware file).
        FreshBus("loader");
        const std::string errText = RunCaught("update-all", settled).err;
        std::string trimmed = c.shown;
        while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
        EXPECT_NE(errText.find("firmware " + trimmed + ", checksum 0x1234"), std::string::npos)
            << errText;
    }
}

// The log's own troubles: the end line starts on a line of its own, and a write the disk refuses
// is reported once on standard error, in the end line when it still fits, and as "Log:
// incomplete".
TEST_F(CommandRunnerTest, TheLogsEndIsOnItsOwnLineAndAFailedWriteIsSaid) {
    // A trace that was left without its line end.
    ctx.trace.Open();
    wizard.TraceRunStart();
    ctx.trace.Log(" WriteFile: getLastError()=0x5");
    wizard.TraceRunEnd("--command x done");
    ctx.trace.Close();
    EXPECT_NE(LogText().find(" WriteFile: getLastError()=0x5\r\n end: --command x done, "),
              std::string::npos)
        << LogText();

    // A working folder on a full disk (a tmpfs filled up), when one can be mounted.
    const std::filesystem::path full = workDir / "full";
    std::filesystem::create_directories(full);
    if (std::system(
            ("mount -t tmpfs -o size=64k tmpfs '" + full.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs could be mounted here (needs root)";
    std::filesystem::current_path(full);
    // Fills the disk; the log then gets its name, but no room for its lines.
    std::system("dd if=/dev/zero of=filler bs=4k 2>/dev/null");
    const struct { const char* command; } cases[] = {{"install-driver"}, {"get-version"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        NewRun();
        // The full disk had no room for the list of the updater's files either: the log an
        // earlier case left is not known as the updater's, and would be left alone.
        std::filesystem::remove("log.htm");
        testing::internal::CaptureStderr();
        const std::string outText = RunCaught(c.command).out;
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Count(stderrText,
                        "log.htm: a write failed (No space left on device): the log "
                        "is incomplete from here on\n"),
                  1u)
            << stderrText;
        EXPECT_NE(outText.find("Log: incomplete ("), std::string::npos) << outText;
        EXPECT_NE(outText.find("a write failed: No space left on device)\n"), std::string::npos)
            << outText;
    }
    std::filesystem::current_path(workDir);
    std::system(("umount '" + full.string() + "'").c_str());
}

#ifndef _WIN32  // a death test's child on Windows starts afresh, in a working folder of its own
// A stop request outside a write ends the program at once: during a download (SIGTERM), after
// the write (SIGINT); the log gets its end line each time.
TEST_F(CommandRunnerTest, AStopRequestOutsideAWriteEndsAtOnceWithTheEndLine) {
    const struct {
        const char* what;
        int exitCode;
    } cases[] = {
        {"SIGTERM during a download", 143},
        {"SIGINT after the write", 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                StopRequest stop(StopRequest::Way::EndWhenIdle, stdout);
                ctx.stop = &stop;
                ctx.trace.Open();
                wizard.TraceRunStart();
                ctx.trace.Log(" FetchFirmwareCatalog: downloading");  // a line not yet ended
                stop.Request(c.exitCode);
            },
            testing::ExitedWithCode(c.exitCode), "");
        const std::string log = LogText();
        EXPECT_NE(log.find("\r\n end: stopped by a stop request (exit code " +
                           std::to_string(c.exitCode) + "), "),
                  std::string::npos)
            << log;
    }
}

#endif

// During update-all's write: one request warns (standard error and the log) and the update goes
// on to its end; a second stops the write between two packets, the run returns stopped (exit
// 130) and the log ends with its end line; the program itself is not ended from the transfer.
TEST_F(CommandRunnerTest, StopRequestsDuringAWrite) {
    const struct {
        int requests;
        int exitCode;
        bool written;
    } cases[] = {{1, 0, true}, {2, kStoppedExitCode, false}};
    UseFtp(&local);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requests);
        NewRun();
        source.server = FileUrl(MIRA_SOURCE_DIR "/res/demo");
        SimHidBus bus(clock);
        UseBus(&bus);
        SimMiraDevice adapter(bus, "loader");
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        StopRequest stop(StopRequest::Way::EndWhenIdle, err);
        ctx.stop = &stop;
        bool asked = false;
        ctx.progress.AddListener([&] {
            const UpdateProgress& now = ctx.progress.Current();
            if (asked || now.stage != UpdateStage::Writing || now.percent < 20) return;
            asked = true;
            for (int i = 0; i < c.requests; ++i) stop.Request(143);
        });
        EXPECT_EQ(RunCommand("update-all", "/opt/mira/mira-updater", source, ctx, &Ftp(), out, err),
                  c.exitCode);
        ctx.stop = nullptr;
        const std::string outText = Drain(out), errText = Drain(err);
        std::fclose(out);
        std::fclose(err);
        const std::string log = LogText();
        EXPECT_TRUE(asked);
        EXPECT_NE(errText.find("Stopping now leaves it in its loader"), std::string::npos)
            << errText;
        EXPECT_NE(log.find(" stop request during the write: the update goes on to its end"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("transfered A code, Done") != std::string::npos, c.written) << log;
        EXPECT_EQ(log.find(" update stopped by a second stop request before packet 0x") !=
                      std::string::npos,
                  !c.written)
            << log;
        if (!c.written) {
            const size_t end = log.rfind(" end: ");
            ASSERT_NE(end, std::string::npos) << log;
            const std::string endLine = " end: stopped by a stop request (exit code 130), ";
            EXPECT_EQ(log.compare(end, endLine.size(), endLine), 0) << log.substr(end);
            EXPECT_EQ(log.find("\n", end), log.size() - 1) << "the end line is the last";
            EXPECT_NE(errText.find("\nupdate stopped by a second stop request"), std::string::npos)
                << errText;
            EXPECT_NE(outText.find("update-all: stopped\n"), std::string::npos) << outText;
        }
    }
}

}  // namespace
}  // namespace mira::test
