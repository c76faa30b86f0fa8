#include "tests/fixture.h"

#include "base/own_files.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "base/trace_log.h"
#include "base/update_progress.h"
#include "usb/open_device.h"

namespace mira::test {

namespace {

// The context's records back to their start: no trace file open, the pages shown, no progress
// listener of an earlier run, no node remembered as refused.
void ResetLowerLayers(Context& ctx) {
    ctx.trace.Close();
    ctx.notices.uiActive = 1;
    ctx.notices.ForgetLastError();
    ctx.progress.Reset();
    ctx.search.ForgetDeniedNodes();
}

}  // namespace

void CoreFixture::SetUp() {
    oldDir = std::filesystem::current_path();
    workDir = MakeTempFolder("mira-test-");
    ASSERT_FALSE(workDir.empty());
    std::filesystem::current_path(workDir);
}

void CoreFixture::TearDown() {
    // The run's handles close before the bus goes.
    wizard.sessions.loader.aCodeDevice.reset();
    wizard.sessions.adapter.adapterDevice.reset();
    ResetLowerLayers(ctx);
    UseBus(nullptr);
    UseFtp(nullptr);
    std::filesystem::current_path(oldDir);
    std::error_code ec;
    std::filesystem::permissions(workDir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(workDir, ec);
}

std::string CoreFixture::LogText() {
    ctx.trace.Flush();
    return ReadFile(workDir / "log.htm");
}

std::filesystem::path MakeTempFolder(const std::string& prefix) {
    // Creating the folder is the test for a free name, so two processes never share one.
    static std::mt19937_64 random{std::random_device{}()};
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    for (int attempt = 0; attempt < 16 && !ec; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%012llx",
                      static_cast<unsigned long long>(random() & 0xffffffffffffULL));
        std::filesystem::path dir = base / (prefix + suffix);
        if (std::filesystem::create_directory(dir, ec)) return dir;
    }
    return {};
}

std::string FileUrl(const std::filesystem::path& folder) {
    const std::string path = folder.generic_string();
    return "file://" + std::string(path.starts_with('/') ? "" : "/") + path;
}

void WriteOwnFile(const std::string& name, const std::string& bytes) {
    WriteFile(name, bytes);
    RecordOwnFile(name);
}

void CoreFixture::NewRun(bool keepSource) {
    const std::string server = wizard.catalogue.Server();
    const std::string localFirmware = wizard.catalogue.LocalFirmware();
    const std::vector<TrustedKey> keys = wizard.catalogue.TrustedKeys();
    const bool allowOlder = wizard.allowOlder;
    const SourceSettings settings = wizard.sourceSettings;
    run_.emplace(ctx, window, &ftp_);  // the same storage: wizard names the new run
    if (keepSource) {
        wizard.catalogue.SetServer(server);
        wizard.catalogue.SetLocalFirmware(localFirmware);
        wizard.catalogue.SetTrustedKeys(keys);
        wizard.allowOlder = allowOlder;
        wizard.sourceSettings = settings;
    }
    ResetLowerLayers(ctx);
}

void CoreFixture::SettleFirmwareInHand() {
    wizard.view.catalogueStarted = 1;
    wizard.firmwareInHand.verdict = FirmwareVerdict::Ready;
}

}  // namespace mira::test
