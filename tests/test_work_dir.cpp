// The program's own working folder, the one-updater-per-folder lock, and files that are never
// written through a link someone put in their place.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/inspect.h"
#include "app/work_dir_lock.h"
#include "base/own_files.h"
#include "base/trace_log.h"
#include "base/work_dir.h"
#include "tests/fixture.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test's length, restoring the old value after.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

using WorkDirTest = CoreFixture;

TEST_F(WorkDirTest, OptionThenEnvironmentThenTheUsersDataFolder) {
    ScopedEnv home("HOME", "/home/ann");
    {
        ScopedEnv env("MIRA_WORK_DIR", nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(ChooseWorkDir(""), "/home/ann/.local/share/mira-updater");
        EXPECT_EQ(ChooseWorkDir("here"), "here");
    }
    {
        ScopedEnv env("MIRA_WORK_DIR", "");
        ScopedEnv xdg("XDG_DATA_HOME", "/data/ann");
        EXPECT_EQ(ChooseWorkDir(""), "/data/ann/mira-updater");
    }
    {
        // A relative XDG_DATA_HOME is ignored.
        ScopedEnv env("MIRA_WORK_DIR", nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", "data");
        EXPECT_EQ(ChooseWorkDir(""), "/home/ann/.local/share/mira-updater");
    }
    ScopedEnv env("MIRA_WORK_DIR", "/srv/mira");
    EXPECT_EQ(ChooseWorkDir(""), "/srv/mira");
    EXPECT_EQ(ChooseWorkDir("."), ".");
}

TEST_F(WorkDirTest, EnteringCreatesTheMissingFoldersOrSaysWhyNot) {
    std::string why;
    ASSERT_TRUE(EnterWorkDir("a/b/c", why)) << why;
    EXPECT_EQ(fs::current_path(), fs::canonical(workDir / "a/b/c"));
    EXPECT_EQ(WorkDirPath(), fs::current_path().string());

    fs::current_path(workDir);
    WriteFile("file", "x");
    EXPECT_FALSE(EnterWorkDir("file/sub", why));
    EXPECT_NE(why.find("cannot use the working folder file/sub"), std::string::npos) << why;
    EXPECT_NE(why.find("--work-dir DIR"), std::string::npos) << why;
    EXPECT_EQ(fs::current_path(), workDir);
}

TEST_F(WorkDirTest, ASecondUpdaterOnTheSameFolderIsRefused) {
    WorkDirLock first, second;
    std::string why;
    ASSERT_TRUE(first.Acquire(workDir.string(), 0, why)) << why;
    EXPECT_FALSE(second.Acquire(workDir.string(), 0, why));
    EXPECT_EQ(why, "another mira-updater is running in " + workDir.string() +
                       "; close it first, or start this one with --work-dir DIR");
    // Another folder is free.
    fs::create_directory("other");
    EXPECT_TRUE(second.Acquire((workDir / "other").string(), 0, why)) << why;
    first.Release();
    EXPECT_TRUE(first.Acquire(workDir.string(), 0, why)) << why;
}

TEST_F(WorkDirTest, TheLockOfAKilledRunIsFreeAgain) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WorkDirLock lock;
        std::string why;
        const char ok = lock.Acquire(workDir.string(), 0, why) ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    WorkDirLock lock;
    std::string why;
    EXPECT_FALSE(lock.Acquire(workDir.string(), 0, why));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(lock.Acquire(workDir.string(), 0, why)) << why;
    close(ready[0]);
    close(ready[1]);
}

// The ZERivo restart starts the new instance with the options that shaped this run.
TEST(RestartOptions, TheRuntimeOptionsComeBackAsTheyWere) {
    const CommandLine given =
        ParseCommandLine({"--verbose", "--server", "fw.example.org:2121", "--work-dir", "rel",
                          "--simulate=app", "--simulate-fault", "not-ready", "--simulate-fault",
                          "wrong-final-sum", "--command", "update-all"});
    ASSERT_EQ(given.error, "");
    const std::vector<std::string> args = RuntimeArguments(given, "/abs/rel");
    const CommandLine again = ParseCommandLine(args);
    EXPECT_EQ(again.error, "");
    EXPECT_TRUE(again.verbose);
    EXPECT_EQ(again.server, "fw.example.org:2121");
    EXPECT_EQ(again.workDir, "/abs/rel");  // the folder in use, whatever the new one's start
    EXPECT_EQ(again.simulate, "app");
    EXPECT_EQ(again.faults, (std::vector<std::string>{"not-ready", "wrong-final-sum"}));
    EXPECT_EQ(again.command, "");  // a headless command is no runtime option
    EXPECT_FALSE(ParseCommandLine({"--work-dir"}).error.empty());
    EXPECT_FALSE(ParseCommandLine({"--work-dir="}).error.empty());
    EXPECT_TRUE(ParseCommandLine({"--restarted"}).restarted);
}

// An option's value left out: the next option is not taken for it, and the error names what is
// missing.
TEST(CommandLineValues, AnOptionIsNeverTakenForTheValueBeforeIt) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--command", "--work-dir", "x"},
         "--command needs a value, not the option --work-dir (write --command=VALUE for a value "
         "that starts with --)"},
        {{"--work-dir", "--verbose"},
         "--work-dir needs a value, not the option --verbose (write --work-dir=VALUE for a value "
         "that starts with --)"},
        {{"--server", "--firmware", "fw.hex"},
         "--server needs a value, not the option --firmware (write --server=VALUE for a value "
         "that starts with --)"},
        {{"--inspect", "--output", "x.bin"},
         "--inspect needs a value, not the option --output (write --inspect=VALUE for a value "
         "that starts with --)"},
        {{"--command"}, "--command needs a value"},
        {{"--command", "-x"}, ""},  // one dash: a value like any other
        {{"--work-dir=--odd"}, ""},
        {{"--inspect=--odd.hex", "--output=--odd.bin"}, ""},
        {{"--server", "[::1]:2101"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(ParseCommandLine(c.args).error, c.error);
    }
}

using NoFollowTest = CoreFixture;

TEST_F(NoFollowTest, ALinkInPlaceOfTheLogIsReplacedAndItsTargetKept) {
    WriteFile("precious.txt", "the user's own file");
    fs::create_symlink("precious.txt", "log.htm");
    RecordOwnFile("log.htm");  // the updater's log, replaced by a link meanwhile
    ctx.trace.Open();
    ctx.trace.Log("run one\n");
    ctx.trace.Close();
    EXPECT_EQ(ReadFile("precious.txt"), "the user's own file");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("log.htm")));
    EXPECT_EQ(ReadFile("log.htm"), "<pre>\r\nrun one\r\n");

    // A hard link to a user's file goes too, and the file stays as it was.
    fs::remove("log.htm");
    fs::remove("log-1.htm");
    fs::create_hard_link("precious.txt", "log.htm");
    RecordOwnFile("log.htm");
    ctx.trace.Open();
    ctx.trace.Close();
    EXPECT_EQ(ReadFile("precious.txt"), "the user's own file");
}

TEST_F(NoFollowTest, TheTwoRunsBeforeAreKeptAndNoMore) {
    for (const char* run : {"one", "two", "three", "four"}) {
        ctx.trace.Open();
        ctx.trace.Log(run);
        ctx.trace.Close();
    }
    EXPECT_EQ(ReadFile("log.htm"), "<pre>\r\nfour");
    EXPECT_EQ(ReadFile("log-1.htm"), "<pre>\r\nthree");
    EXPECT_EQ(ReadFile("log-2.htm"), "<pre>\r\ntwo");
    EXPECT_FALSE(fs::exists("log-3.htm"));
}

TEST_F(NoFollowTest, InspectOutputThroughALinkLeavesTheTargetAlone) {
    WriteFile("fw.hex", ":020000040000FA\r\n:0400000001020304F2\r\n:00000001FF\r\n");
    WriteFile("precious.bin", "keep");
    fs::create_symlink("precious.bin", "fw.bin");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // A link at the output's name is someone's: refused, and left as it was.
    EXPECT_EQ(RunInspect("fw.hex", "fw.bin", out, err), 1);
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(ReadFile("precious.bin"), "keep");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status("fw.bin")));
    // Nothing left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(workDir)) ++entries;
    EXPECT_EQ(entries, 3);
}

// Start-up deletes and rotates only what the updater made. A file of one of its names is ours
// when the folder's list names it; a folder without a list is ours only when it is the per-user
// data folder (XDG_DATA_HOME/mira-updater here), never one given with --work-dir.
TEST_F(WorkDirTest, OnlyTheUpdatersOwnFilesAreDeletedOrRotatedAtStartUp) {
    enum List { NoList, NamedOnList, OtherOnList };
    const struct {
        const char* name;
        List list;
        bool defaultFolder;
    } cases[] = {
        {"tmp.hex", NoList, false},        {"tmp.hex", NoList, true},
        {"tmp.hex", NamedOnList, false},   {"tmp.hex", OtherOnList, false},
        {"tmp.hex", OtherOnList, true},    {"upg.txt", NoList, false},
        {"upg.txt", NamedOnList, true},    {"bad.txt", NoList, false},
        {"bad.txt", NoList, true},         {"log.htm", NoList, false},
        {"log.htm", NoList, true},         {"log.htm", NamedOnList, false},
        {"log.htm", OtherOnList, true},    {"log-1.htm", NoList, false},
        {"log-1.htm", NamedOnList, false}, {"log-1.htm", OtherOnList, true},
    };
    ScopedEnv xdg("XDG_DATA_HOME", (workDir / "data").c_str());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " list " + std::to_string(c.list) +
                     (c.defaultFolder ? " in the default folder" : " in --work-dir"));
        NewRun();
        window.notices.clear();
        fs::current_path(workDir);
        const fs::path folder = c.defaultFolder ? workDir / "data" / "mira-updater"
                                                : workDir / ("given" + std::to_string(n++));
        fs::remove_all(folder);
        std::string why;
        ASSERT_TRUE(EnterWorkDir(folder.string(), why)) << why;
        // A list made before the user's file came (in the default folder, the first list takes
        // in every file there).
        if (c.list == OtherOnList) {
            WriteFile("keep-list-company", "");
            RecordOwnFile("keep-list-company");
        }
        const std::string mine = std::string("the user's ") + c.name;
        WriteFile(c.name, mine);
        // A log beside the earlier one, so that rotating would move it over the one tested.
        const bool earlierLog = std::string(c.name) == "log-1.htm";
        if (earlierLog) WriteFile("log.htm", "earlier log");
        if (c.list == NamedOnList) {
            RecordOwnFile(c.name);
            if (earlierLog) RecordOwnFile("log.htm");
        }
        const bool kept = c.list == OtherOnList || (c.list == NoList && !c.defaultFolder);

        wizard.OnInitDialog();
        wizard.ExitCleanup();

        const bool isLog = std::string(c.name).rfind("log", 0) == 0;
        // A log.htm of the user's means no log this run.
        const bool usersLog = kept && (std::string(c.name) == "log.htm" || earlierLog);
        if (kept) {
            EXPECT_EQ(ReadFile(c.name), mine);
            ASSERT_EQ(window.notices.size(), 1u);
            const std::string& text = window.notices[0].text;
            EXPECT_EQ(window.notices[0].title, "NOTICE (working folder)");
            EXPECT_EQ(text, std::string(earlierLog ? "log.htm, " : "") + c.name +
                                " in the working folder " + (earlierLog ? "are" : "is") +
                                " not this updater's: it will not use or delete " +
                                (earlierLog ? "them; move them" : "it; move it") +
                                " or use another --work-dir. (folder: " + WorkDirPath() + ")");
            EXPECT_FALSE(IsOwnFile(c.name));
            if (usersLog) {
                EXPECT_EQ(ReadFile("log.htm"), earlierLog ? "earlier log" : mine);
            } else {
                EXPECT_NE(ReadFile("log.htm").find(text), std::string::npos);
            }
        } else {
            EXPECT_TRUE(window.notices.empty()) << window.notices[0].text;
            if (!isLog) {
                EXPECT_FALSE(fs::exists(c.name));
            }
            // The earlier log (ours) moved on; the new one starts the run.
            if (std::string(c.name) == "log.htm") {
                EXPECT_EQ(ReadFile("log-1.htm"), mine);
            }
            if (earlierLog) {
                EXPECT_EQ(ReadFile("log-1.htm"), "earlier log");
                EXPECT_EQ(ReadFile("log-2.htm"), mine);
            }
        }
        // What the updater made is on the list now.
        if (!usersLog) {
            EXPECT_TRUE(IsOwnFile("log.htm"));
            EXPECT_NE(ReadFile("log.htm").find("<pre>"), std::string::npos);
        }
    }
    fs::current_path(workDir);
}

}  // namespace
}  // namespace mira::test
