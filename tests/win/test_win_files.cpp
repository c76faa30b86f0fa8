// The Windows twins of the working folder's file operations: the per-user folder, the lock, and
// files created fresh or exclusively.
#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "app/work_dir_lock.h"
#include "base/file_open.h"
#include "base/fresh_file.h"
#include "base/user_data_dir.h"
#include "base/work_dir.h"
#include "tests/fixture.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

using WinFiles = CoreFixture;

TEST_F(WinFiles, TheUserDataFolderIsUnderLocalAppData) {
    wchar_t old[1024];
    // A count of 0 means there was no value to read. The last line then deletes the variable
    // instead of setting it from an unfilled buffer. The environment belongs to the whole process,
    // so leaving a test value behind would reach later tests.
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", old, 1024);
    SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\Users\\someone\\AppData\\Local");
    EXPECT_EQ(UserDataDir(), "C:\\Users\\someone\\AppData\\Local\\mira-updater");
    SetEnvironmentVariableW(L"LOCALAPPDATA", L"relative\\folder");
    EXPECT_EQ(UserDataDir(), "");  // not a usable place
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    EXPECT_EQ(UserDataDir(), "");
    SetEnvironmentVariableW(L"LOCALAPPDATA", n ? old : nullptr);
}

TEST_F(WinFiles, ASecondLockOnTheFolderIsRefusedUntilTheFirstIsGiven) {
    const std::string folder = workDir.string();
    // Two lock objects in one process stand in for two running programs, so the lock has to be
    // held by the object and not merely by the process.
    WorkDirLock first, second;
    std::string why;
    ASSERT_TRUE(first.Acquire(folder, 0, why)) << why;
    EXPECT_FALSE(second.Acquire(folder, 300, why));
    EXPECT_NE(why.find("another mira-updater is running in " + folder), std::string::npos) << why;
    // The first object is still alive here: Release itself must free the folder, without waiting
    // for the destructor.
    first.Release();
    EXPECT_TRUE(second.Acquire(folder, 0, why)) << why;
}

TEST_F(WinFiles, FreshFilesReplaceAnEntryAndExclusiveOnesNever) {
    WriteFile("log.htm", "old log");
    std::FILE* f = CreateFreshFile("log.htm");
    ASSERT_NE(f, nullptr);
    // Shorter than the old content on purpose: writing "new" over "old log" without emptying the
    // file would leave "new log".
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(ReadFile("log.htm"), "new");

    // Cleared first, so that the code checked below can only come from this call.
    errno = 0;
    EXPECT_EQ(CreateExclusiveFile("log.htm"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile("log.htm"), "new");

    fs::create_directory("folder");
    // Replacing stops at folders: the call must fail and leave the folder standing, not remove it
    // to make room for a file.
    errno = 0;
    EXPECT_EQ(CreateFreshFile("folder"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(fs::is_directory("folder"));
}

// UTF-8 names reach the system as the same UTF-16 names, whatever the ANSI code page: the
// entries on disk are looked up by their wide names.
TEST_F(WinFiles, Utf8NamesAreTheSameNamesOnDisk) {
    // The second name's UTF-8 literal is split before "ez" because a hex escape takes every hex
    // digit that follows, and the "e" would be read as part of \xB1.
    const struct {
        const char* utf8;
        const wchar_t* wide;
    } names[] = {
        {"plain.hex", L"plain.hex"},
        {"Jos\xC3\xA9 \xC3\x91\xC3\xBA\xC3\xB1"
         "ez.hex",
         L"Jos\u00E9 \u00D1\u00FA\u00F1ez.hex"},
        {"\xE5\x9B\xBA\xE4\xBB\xB6\xE5\xBC\xA0\xE4\xBC\x9F.hex", L"\u56FA\u4EF6\u5F20\u4F1F.hex"},
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name.utf8);
        std::FILE* f = OpenFile(name.utf8, "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("x", f);
        std::fclose(f);
        // Asks Windows directly, without the helpers under test. Had the UTF-8 bytes gone through
        // code page 1252, the two bytes C3 A9 would have become two characters on disk and this
        // lookup would fail.
        EXPECT_NE(GetFileAttributesW(name.wide), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(PathFromUtf8(name.utf8).wstring(), name.wide);
        EXPECT_EQ(Utf8FromPath(fs::path(name.wide)), name.utf8);
        f = OpenFile(name.utf8, "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fgetc(f), 'x');
        std::fclose(f);
        EXPECT_TRUE(RemoveFile(name.utf8));
        EXPECT_EQ(GetFileAttributesW(name.wide), INVALID_FILE_ATTRIBUTES);
        errno = 0;
        EXPECT_FALSE(RemoveFile(name.utf8));
        EXPECT_EQ(errno, ENOENT);
    }
}

// The working folder is made and entered under its own name, and named back in UTF-8.
TEST_F(WinFiles, TheWorkingFolderKeepsItsUtf8Name) {
    const std::string name = "Jos\xC3\xA9 \xE5\xBC\xA0\xE4\xBC\x9F";
    const std::string folder = Utf8FromPath(workDir) + "\\" + name;
    std::string why;
    ASSERT_TRUE(EnterWorkDir(folder, why)) << why;
    EXPECT_EQ(WorkDirPath(), folder);
    EXPECT_NE(GetFileAttributesW((workDir.wstring() + L"\\Jos\u00E9 \u5F20\u4F1F").c_str()),
              INVALID_FILE_ATTRIBUTES);
    SetEnvironmentVariableW(L"MIRA_WORK_DIR", L"C:\\Jos\u00E9");
    EXPECT_EQ(ChooseWorkDir(""), "C:\\Jos\xC3\xA9");
    SetEnvironmentVariableW(L"MIRA_WORK_DIR", nullptr);
    // Entering the folder moved the process's current directory. Step back out, since Windows does
    // not remove a folder that is some process's current directory.
    fs::current_path(workDir);
}

}  // namespace
}  // namespace mira::test
