/*
 * Decides whether the firmware on offer may be written, by comparing its version with the one
 * recorded after the last successful write. The record is a one-line file, read by
 * LastWrittenVersion and replaced by RecordWrittenVersion. The wizard's guard asks the user only
 * when both versions can be read and the offered one is older.
 */
#include "updater/version_guard.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/shown_text.h"
#include "base/trace_log.h"
#include "updater/wizard.h"

namespace mira {

// The index file's name is part of the name, so editions with different indexes keep separate
// records.
std::string WrittenVersionFile(const Editions& editions) {
    return std::string("written-") + IndexFileName(editions);
}

// A missing or empty file reads as an empty string, which the guard takes as nothing to compare
// with.
std::string LastWrittenVersion(const Editions& editions) {
    std::ifstream in(WrittenVersionFile(editions), std::ios::binary);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.pop_back();
    // A line of 65 characters or more is treated as no record.
    return line.size() <= 64 ? line : std::string();
}

bool RecordWrittenVersion(TraceLogger& trace, const Editions& editions,
                          const std::string& version) {
    const std::string file = WrittenVersionFile(editions);
    const std::string aside = file + ".new";
    std::error_code ec;
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out << ShowControls(version, false) << "\n";  // the index's words, shown
        // Flushed before the test, so that a write still sitting in the buffer can show its
        // failure while the old record is untouched.
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(aside, ec);
            trace.LogOutside(
                (" the version written (" + version + ") could not be recorded in " + file + "\n")
                    .c_str());
            return false;
        }
    }
    // Until this succeeds the old record stands; on failure the file set aside is removed.
    std::filesystem::rename(aside, file, ec);
    if (ec) {
        std::filesystem::remove(aside, ec);
        trace.LogOutside(
            (" the version written (" + version + ") could not be recorded in " + file + "\n")
                .c_str());
        return false;
    }
    trace.LogOutside(
        (" version " + version + " recorded as the last written in " + file + "\n").c_str());
    return true;
}

bool Wizard::OlderVersionAllowed() {
    // The statement that vouched for the firmware counts as taken once the firmware is accepted.
    const bool allowed = OlderVersionAsked();
    if (allowed) catalogue.TakeStatement();
    return allowed;
}

// Each early return settles the matter without a question; only an older version neither agreed to
// nor allowed by the option reaches the window.
bool Wizard::OlderVersionAsked() {
    TraceLogger& trace = ctx_.trace;
    if (!catalogue.LocalFirmware().empty()) return true;  // the user's own choice
    const std::string& offered = catalogue.Found().catalogueVersion;
    const std::string last = LastWrittenVersion(editions);
    if (offered.empty() || last.empty()) return true;
    const auto a = VersionNumbers(offered);
    const auto b = VersionNumbers(last);
    // A version that cannot be parsed does not block the write, but the log says that no
    // comparison was made.
    if (!a || !b) {
        trace.LogOutside((" version " + offered + " not compared with " + last +
                          ", the last written: not of the form v1.2.3\n")
                             .c_str());
        return true;
    }
    // With v1.2.3 recorded, an offer of v1.2.3 or v1.3.0 passes here and v1.2.2 goes on to the
    // question.
    if (CompareVersions(*a, *b) >= 0 || olderConfirmed == offered) return true;
    if (allowOlder) {
        trace.LogOutside((" version " + offered + " is older than " + last +
                          ", the last written: written (--allow-older)\n")
                             .c_str());
        return true;
    }
    const std::string question = "The server offers firmware " + offered + ", older than " + last +
                                 ", which this updater wrote last. An old catalogue may have "
                                 "been replayed. Write the older firmware?";
    const bool yes = window_.AskYesNo("Older firmware", question);
    trace.LogOutside((" version " + offered + " is older than " + last + ", the last written: " +
                      (yes ? "the user said to write it" : "not written") + "\n")
                         .c_str());
    // Remembers the version and not just the yes, so a later call in the run passes for this
    // version but asks again for another older one.
    if (yes) olderConfirmed = offered;
    return yes;
}

}  // namespace mira
