// A copy of the demo catalogue in the working folder and a loader waiting on the simulated bus,
// for the tests of the signed catalogue; the maker's keys made at build time by the openssl
// command line (cmake/sign_fixtures.cmake).
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/command_runner.h"
#include "app/program_start.h"
#include "firmware/local_ftp.h"
#include "firmware/signature.h"
#include "sim/sim_hid_bus.h"
#include "sim/sim_mira_device.h"
#include "tests/files.h"
#include "tests/fixture.h"

namespace mira::test {

namespace fs = std::filesystem;

inline const fs::path kSigning = MIRA_SIGNING_DIR;

inline TrustedKey Key(const char* name) {
    return {ReadFile(kSigning / (std::string("key-") + name + ".pub.pem")),
            std::string("test key ") + name};
}

inline std::string Fingerprint(const char* name) {
    return ReadFile(kSigning / (std::string("key-") + name + ".fp"));
}

inline std::string Drain(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    return text;
}

// A copy of the demo catalogue in the working folder, a loader waiting on the simulated bus.
class SignedCatalogueTest : public CoreFixture {
  public:
    void SetUp() override {
        CoreFixture::SetUp();
        UseFtp(&ftp);
        bus = std::make_unique<SimHidBus>(clock);
        UseBus(bus.get());
        catalogue = workDir / "catalogue";
        CopyDemoCatalogue(catalogue);
        wizard.catalogue.SetServer(FileUrl(catalogue));
    }
    void TearDown() override {
        device.reset();
        CoreFixture::TearDown();
        bus.reset();
    }
    // The maker's signature of each file by key name ("a", "b") placed beside it.
    void SignWith(const char* name) {
        const std::string key = std::string(".") + name + ".sig";
        WriteFile(catalogue / "quarnhex/upg.txt.sig", ReadFile(kSigning / ("upg.txt" + key)));
        WriteFile(catalogue / "mira_v231.hex.sig", ReadFile(kSigning / ("mira_v231.hex" + key)));
        // The statement beside the index, signed by the same key.
        WriteFile(catalogue / "quarnhex/upg.txt.meta", ReadFile(kSigning / "upg.txt.meta"));
        WriteFile(catalogue / "quarnhex/upg.txt.meta.sig",
                  ReadFile(kSigning / ("upg.txt.meta" + key)));
    }
    // update-all without a window, as a station runs it, on a run of its own from this test's
    // source; the loader's packets say what was written.
    int UpdateAll(std::string& errText) {
        NewRun();  // the handles of this test's run go before the devices
        device.reset();
        bus = std::make_unique<SimHidBus>(clock);  // a fresh bus: a loader just plugged in
        UseBus(bus.get());
        device = std::make_unique<SimMiraDevice>(*bus, "loader");
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        RunSource source;
        source.server = wizard.catalogue.Server();
        source.localFirmware = wizard.catalogue.LocalFirmware();
        source.keys = wizard.catalogue.TrustedKeys();
        source.settings = wizard.sourceSettings;
        source.allowOlder = wizard.allowOlder;
        const int code =
            RunCommand("update-all", "/opt/mira/mira-updater", source, ctx, &Ftp(), out, err);
        Drain(out);
        errText = Drain(err);
        return code;
    }
    int Packets() { return static_cast<int>(device->model().packets.size()); }

    LocalFtpClientFactory ftp;
    std::unique_ptr<SimHidBus> bus;
    std::unique_ptr<SimMiraDevice> device;
    fs::path catalogue;
};

}  // namespace mira::test
