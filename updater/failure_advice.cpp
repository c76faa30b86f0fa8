#include "updater/failure_advice.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/file_open.h"
#include "base/notice.h"
#include "firmware/catalogue.h"
#include "updater/wizard.h"

namespace mira {
namespace {

constexpr const char* kReplugHolding =
    "Unplug the adapter, plug it in again while holding its button, then press BACK and START.";
constexpr const char* kRestartWithServer =
    "Check the network and the firmware server, then start the updater again.";

struct Rule {
    const char* title;  // a part of the notice's title ("" matches any)
    const char* text;   // a part of its text ("" matches any)
    const char* cause;
    const char* nextStep;
    bool leftInLoader = true;
};

// First match wins: the specific texts of a title stand before its catch-all.
constexpr Rule kRules[] = {
    {"(in findUsb)", "", "The adapter was not there any more when START was pressed.",
     kReplugHolding},
    {"(sa/LDROM", "", "The adapter did not switch into its update mode.",
     "Unplug the adapter and plug it in again while holding its button, then press BACK and "
     "START.",
     false},
    {"(UPDATEA)", "no reply", "The adapter stopped answering while the firmware was written.",
     kReplugHolding},
    {"(UPDATEA)", "FAIL to WRITE",
     "The adapter could not be written to: it may have been unplugged.", kReplugHolding},
    {"(UPDATEA)", "CHECKSUM FAIL", "A piece of the firmware reached the adapter damaged.",
     kReplugHolding},
    {"(UPDATEA)", "damaged or incomplete", "The downloaded firmware does not match its checksum.",
     "Press BACK, then START to download it again. Nothing was written to the adapter."},
    {"(UPDATEA)", "is damaged", "The downloaded firmware is damaged.",
     "Press BACK, then START to download it again. Nothing was written to the adapter."},
    {"(UPDATEA)", "gave no checksum",
     "The firmware server gave no checksum, so the firmware could not be checked.",
     "Press BACK, then START to download it again. Nothing was written to the adapter."},
    {"(UPDATEA)", "bytes", "The firmware file is not one this adapter can take.",
     "Use the firmware of the server, or another firmware file (--firmware FILE)."},
    {"(UPDATEA)", "sum", "The downloaded firmware does not match its checksum.",
     "Start the updater again to download it afresh; nothing was written to the adapter."},
    {"(ua)", "", "The adapter's check of the written firmware does not match.", kReplugHolding},
    {"(K17)", "", "The adapter left its update mode before the firmware was written.",
     kReplugHolding},
    {"(qa)", "", "The firmware was written, but the adapter did not come back after its restart.",
     "Unplug the adapter and plug it in again without holding its button. If it does not work, "
     "hold its button while plugging it in, then press BACK and START.",
     false},
    {"(wait C0)", "", "The adapter did not answer as expected.", kReplugHolding},
    {"(firmware)", "", "The firmware file cannot be used.",
     "Start the updater with another --firmware FILE."},
    {"", "fail to open index file", "The firmware server has no firmware list for this updater.",
     kRestartWithServer},
};

bool Contains(const std::string& s, const char* part) {
    return !*part || s.find(part) != std::string::npos;
}

}  // namespace

FailureAdvice AdviseOnFailure(const std::string& title, const std::string& text,
                              CatalogueReach reach) {
    if (title.empty() && text.empty()) return {"The update did not finish.", kReplugHolding};
    // The firmware file is missing: say why there is none.
    if (text.rfind("Fail to load", 0) == 0) {
        if (reach == CatalogueReach::NoServer)
            return {"No firmware server is set, so there is no firmware to write.",
                    "Start the updater with --server ADDRESS or --firmware FILE."};
        if (reach == CatalogueReach::Unreachable)
            return {"No firmware server could be reached.", kRestartWithServer};
        return {"The firmware could not be downloaded.", kRestartWithServer};
    }
    for (const Rule& r : kRules) {
        if (!title.empty() && !*r.title) continue;  // the catalogue's rules have no title
        if (Contains(title, r.title) && Contains(text, r.text))
            return {r.cause, r.nextStep, r.leftInLoader};
    }
    if (title.empty()) return {"No firmware server could be reached.", kRestartWithServer};
    return {"The update stopped: " + text, kReplugHolding};
}

std::string AdviceUnderNotice(const std::string& title, const std::string& text, bool forTerminal,
                              CatalogueReach reach) {
    if (title.empty()) return {};
    const FailureAdvice a = AdviseOnFailure(title, text, reach);
    if (a.cause.rfind("The update stopped: ", 0) == 0) return {};
    std::string next = a.nextStep;
    if (forTerminal) {
        // A terminal has no buttons: the command is run again instead.
        const std::pair<const char*, const char*> words[] = {
            {"then press BACK and START", "then run the command again"},
            {"Press BACK and START", "Run the command again"},
            {"Press BACK, then START", "Run the command again"},
        };
        for (const auto& [from, to] : words)
            if (const size_t at = next.find(from); at != std::string::npos)
                next.replace(at, std::strlen(from), to);
    }
    return a.cause + " " + next;
}

FailureAdvice Wizard::AdviseOnLastFailure() const {
    const ErrorNoticeRecord& last = ctx_.notices.LastError();
    return AdviseOnFailure(last.title, last.text, catalogue.Found().reach);
}

std::string Wizard::AdviceUnderNotice(const std::string& title, const std::string& text,
                                      bool forTerminal) const {
    return mira::AdviceUnderNotice(title, text, forTerminal, catalogue.Found().reach);
}

std::string LogLocationText() {
    std::error_code ec;
    std::string path = Utf8FromPath(std::filesystem::absolute("log.htm", ec));
    if (const char* home = std::getenv("HOME"); home && *home) {
        const std::string h = std::string(home) + "/";
        if (path.rfind(h, 0) == 0) path = "~/" + path.substr(h.size());
    }
    return "Log: " + path;
}

std::string WrapText(const std::string& text, size_t width) {
    std::string out, line;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    return out + line;
}

}  // namespace mira
