// The Windows twins of the working folder's file operations: the per-user folder, the lock, and
// files created fresh or exclusively.
#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "base/fresh_file.h"
#include "base/user_data_dir.h"
#include "app/work_dir_lock.h"
#include "tests/fixture.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

using WinFiles = CoreFixture;

TEST_F(WinFiles, TheUserDataFolderIsUnderLocalAppData) {
    wchar_t old[1024];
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
    WorkDirLock first, second;
    std::string why;
    ASSERT_TRUE(first.Acquire(folder, 0, why)) << why;
    EXPECT_FALSE(second.Acquire(folder, 300, why));
    EXPECT_NE(why.find("another mira-updater is running in " + folder), std::string::npos) << why;
    first.Release();
    EXPECT_TRUE(second.Acquire(folder, 0, why)) << why;
}

TEST_F(WinFiles, FreshFilesReplaceAnEntryAndExclusiveOnesNever) {
    WriteFile("log.htm", "old log");
    std::FILE* f = CreateFreshFile("log.htm");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(ReadFile("log.htm"), "new");

    errno = 0;
    EXPECT_EQ(CreateExclusiveFile("log.htm"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile("log.htm"), "new");

    fs::create_directory("folder");
    errno = 0;
    EXPECT_EQ(CreateFreshFile("folder"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(fs::is_directory("folder"));
}

}  // namespace
}  // namespace mira::test
