// What the maker's signatures cost a catalogue fetch: the whole fetch of an update run (index and
// firmware, one FTP session, the updater's libcurl client, the loopback server) unsigned, then
// with a trusted key, each file's ".sig" and the statement beside the index fetched in the same
// session and checked.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backends/curl_ftp.h"
#include "base/editions.h"
#include "base/platform.h"
#include "firmware/catalogue.h"
#include "firmware/signature.h"
#include "sim/ftp_test_server.h"
#include "sim/own_context.h"
#include "tests/files.h"

namespace fs = std::filesystem;

namespace {

// Puts a demo catalogue, its firmware and their signatures on a loopback FTP server, then times
// the same fetch with and without a trusted key. The signing files are read and checked before the
// server starts, and the process moves into a private folder before the first fetch. Each round
// adds one time to each of two lists, and the medians of those lists give the printed cost. A
// missing input, a server that does not start or a failed fetch ends the program with status 1 and
// no figures.
constexpr int kRounds = 30;

// Sorts its own copy, so the caller's list keeps its order. The list must not be empty. An even
// count gives the upper of the two middle values: 30 times give v[15], the sixteenth smallest.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const fs::path signing = MIRA_SIGNING_DIR;
    const std::string index = mira::test::ReadFile(mira::test::kDemoIndex);
    const std::string firmware = mira::test::ReadFile(mira::test::kDemoFirmware);
    const std::string indexSig = mira::test::ReadFile(signing / "upg.txt.a.sig");
    const std::string firmwareSig = mira::test::ReadFile(signing / "mira_v231.hex.a.sig");
    const std::string meta = mira::test::ReadFile(signing / "upg.txt.meta");
    const std::string metaSig = mira::test::ReadFile(signing / "upg.txt.meta.a.sig");
    const std::string publicKey = mira::test::ReadFile(signing / "key-a.pub.pem");
    // Stops here so that no signed pass is timed with an empty signature, statement or key.
    if (indexSig.empty() || firmwareSig.empty() || meta.empty() || metaSig.empty() ||
        publicKey.empty()) {
        std::fprintf(stderr, "bench_signed_fetch: no signatures in %s (build this target again)\n",
                     signing.string().c_str());
        return 1;
    }
    mira::FtpTestServer server;
    std::string error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "bench_signed_fetch: %s\n", error.c_str());
        return 1;
    }
    server.Put("quarnhex/upg.txt", index);
    server.Put("mira_v231.hex", firmware);
    server.Put("quarnhex/upg.txt.sig", indexSig);
    server.Put("mira_v231.hex.sig", firmwareSig);
    server.Put("quarnhex/upg.txt.meta", meta);
    server.Put("quarnhex/upg.txt.meta.sig", metaSig);

    // The process id keeps two benchmarks running at once out of each other's folder. It becomes
    // the working directory because the fetched firmware is read back below by the relative name
    // tmp.hex.
    const fs::path dir = fs::temp_directory_path() / ("mira-bench-sig-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    const mira::Editions editions;  // the standard edition's catalogue
    mira::CurlFtpClientFactory client;
    mira::OwnContext ctx;
    const mira::TrustedKey key{publicKey, "bench"};

    std::vector<double> times[2];
    for (int round = 0; round < kRounds; ++round) {
        // Both kinds run in every round, so a slow drift of the machine falls on both lists alike.
        // Index 0 is unsigned, 1 signed.
        for (int signedRun = 0; signedRun < 2; ++signedRun) {
            // A new catalogue for each pass keeps the key of a signed pass out of the next
            // unsigned one.
            mira::Catalogue catalogue{ctx, &client};
            catalogue.SetServer(server.address());
            if (signedRun) catalogue.SetTrustedKeys({key});
            catalogue.Forget(editions);
            const auto t0 = std::chrono::steady_clock::now();
            const mira::Outcome fetched = catalogue.Fetch(mira::CatalogueUse::UpdateRun, editions);
            times[signedRun].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
            // Checked after the time is taken, so reading the file back is not in the figure.
            if (fetched != mira::Outcome::Done || mira::test::ReadFile("tmp.hex") != firmware) {
                std::fprintf(stderr, "bench_signed_fetch: the fetch failed: %s%s\n",
                             catalogue.Found().signatureError.c_str(),
                             catalogue.Found().statementError.c_str());
                return 1;
            }
        }
    }
    // Steps out first, so that the folder being removed is not the process's working directory.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);

    const double plain = Median(times[0]), checked = Median(times[1]);
    std::printf("catalogue fetch from the loopback FTP server, %d rounds (median)\n", kRounds);
    std::printf("  unsigned: index %zu + firmware %zu bytes           %7.2f ms\n", index.size(),
                firmware.size(), plain);
    std::printf(
        "  signed:   + signatures %zu + %zu + %zu bytes, statement %zu bytes, 3 checks "
        "%7.2f ms\n",
        indexSig.size(), firmwareSig.size(), metaSig.size(), meta.size(), checked);
    // The cost is the difference of the two medians, relative to the unsigned one: 20 ms against
    // 25 ms would print 5.00 ms and 25 %.
    std::printf("  the signatures add %.2f ms (%.0f %%) and %.2f %% of the bytes\n",
                checked - plain, 100.0 * (checked - plain) / plain,
                100.0 *
                    static_cast<double>(indexSig.size() + firmwareSig.size() + metaSig.size() +
                                        meta.size()) /
                    static_cast<double>(index.size() + firmware.size()));
    return 0;
}
