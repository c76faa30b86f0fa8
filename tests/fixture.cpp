#include "tests/fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/trace_log.h"
#include "usb/open_device.h"

namespace mira::test {

void CoreFixture::SetUp() {
    ResetProcessState();
    ForgetDeniedNodes();
    platform() = Platform{};
    platform().window = &window;
    platform().clock = &clock;
    oldDir = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "mira-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    workDir = tmpl;
    std::filesystem::current_path(workDir);
}

void CoreFixture::TearDown() {
    ResetProcessState();
    platform() = Platform{};
    std::filesystem::current_path(oldDir);
    std::error_code ec;
    std::filesystem::permissions(workDir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(workDir, ec);
}

std::string CoreFixture::LogText() {
    FlushTraceLog();
    return ReadFile(workDir / "log.htm");
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace mira::test
