// The first and the last line of log.htm: what a support person needs to place a log (when,
// which program, where, against which server) and how the run ended.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/file_open.h"
#include "base/stop_request.h"
#include "base/work_dir.h"
#include "firmware/server_address.h"
#include "updater/wizard.h"

namespace mira {

namespace {

const char* PlatformName() {
#if defined(_WIN32)
    const char* system = "Windows";
#elif defined(__linux__)
    const char* system = "Linux";
#else
    const char* system = "POSIX";
#endif
#if defined(__x86_64__) || defined(_M_X64)
    const char* machine = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    const char* machine = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    const char* machine = "x86";
#else
    const char* machine = "other";
#endif
    static char name[32];
    std::snprintf(name, sizeof name, "%s %s", system, machine);
    return name;
}

}  // namespace

std::string Wizard::EditionName() const {
    std::string name = editions.editionBeta    ? "BETA"
                       : editions.editionBeta2 ? "BETA2"
                       : editions.editionNewId ? "NEWID"
                                               : "standard";
    if (editions.editionMp) name += " ZERivo";
    return name;
}

void Wizard::TraceRunStart() {
    // A stop request outside a write ends the program without returning here: the end line is
    // written then.
    if (ctx_.stop)
        ctx_.stop->SetEndLine([this](int exitCode) {
            TraceRunEnd("stopped by a stop request (exit code " + std::to_string(exitCode) + ")");
        });
    RunLines& run = runLines;
    run.startMs = Now();
    run.endTraced = false;
    char when[32] = "unknown time";
    const std::time_t t = std::time(nullptr);
    if (const std::tm* utc = std::gmtime(&t))
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", utc);
    std::string folder = WorkDirPath();
    std::error_code ec;
    if (folder.empty()) folder = Utf8FromPath(std::filesystem::current_path(ec));
    // Where the firmware comes from, and who said so (a support person's first question).
    const bool noServer = catalogue.LocalFirmware().empty() && catalogue.Server().empty();
    std::string source = !catalogue.LocalFirmware().empty()
                             ? "firmware " + catalogue.LocalFirmware()
                         : noServer ? std::string(
                                          "no server (this build names none: set one with "
                                          "--server or in the settings file)")
                                    : "server " + ServerAddressShown(catalogue.Server());
    const std::string& origin = sourceSettings.origin;
    if (!origin.empty() && !noServer) source += " (from " + origin + ")";
    // Whether the maker's signatures are checked, and against which keys.
    std::string keys;
    for (const TrustedKey& key : catalogue.TrustedKeys()) {
        const std::string fp = KeyFingerprint(key.pem);
        keys += (keys.empty() ? "" : ", ") + (fp.empty() ? "unusable (" + key.origin + ")" : fp);
    }
    const std::string trust = !catalogue.Refusal().empty() ? "catalogue: refused (keys unknown)"
                              : keys.empty()               ? "catalogue: unsigned"
                                                           : "catalogue: signed, keys " + keys;
    const std::string line = std::string(" run: ") + when + ", mira-updater " + kProgramVersion +
                             ", " + PlatformName() + ", edition " + EditionName() + ", " + source +
                             ", " + trust + ", working folder " + folder + "\n";
    // The server and the folder are the user's words.
    ctx_.trace.LogOutside(line.c_str());
}

void Wizard::TraceRunEnd(const std::string& outcome) {
    RunLines& run = runLines;
    if (run.endTraced) return;
    run.endTraced = true;
    std::string what = outcome;
    if (what.empty()) {
        const Page p = page();
        what = p == Page::Complete() ? "the update is complete"
               : p == Page::Failed() ? "the update failed"
               : p == Page::Welcome()
                   ? "closed on the welcome page"
                   : "ended during an update (state " + std::to_string(StatusOfPng(p)) + ")";
    }
    // A write the disk refused is said where a support person looks first.
    TraceLogger& trace = ctx_.trace;
    trace.Flush();
    if (trace.WriteError() != 0)
        what += std::string("; the log is incomplete (a write failed: ") +
                std::strerror(trace.WriteError()) + ")";
    char line[400];
    // On its own line, whatever the last trace left unfinished.
    std::snprintf(line, sizeof line, "%s end: %s, %.1f s after the start\n",
                  trace.AtLineStart() ? "" : "\n", what.c_str(),
                  static_cast<double>(Now() - run.startMs) / 1000.0);
    trace.Log(line);
}

}  // namespace mira
