// Plain words for the failure page: what went wrong, as the user would put it, and what to do
// next, from the cause the failing step gave with its error notice.
#pragma once

#include <cstdint>
#include <string>

#include "base/failure_cause.h"
#include "firmware/catalogue.h"

namespace mira {

struct FailureAdvice {
    std::string cause;     // one sentence, no protocol names
    std::string nextStep;  // what to do, naming the buttons the user sees
    // The adapter was left in its update mode, so it can always be written again (not so when
    // it never switched to it, or when it already runs the new firmware).
    bool leftInLoader = true;
};

// Where the adapter stood when the run failed, as far as the run can tell.
enum class AdapterState : uint8_t {
    Unknown,
    None,         // neither its loader nor its application is on the bus
    Loader,       // in its update mode
    Application,  // running its firmware
    NoAccess,     // on the bus, but this user may not open it
};

// Who reads the advice: the page and its box, or a terminal (no buttons; options instead).
enum class Medium : uint8_t { Window, Terminal };

// What the advice is chosen from besides the cause.
struct AdviceSituation {
    std::string command;  // the engineering command's --command name; empty: START's update
    AdapterState adapter = AdapterState::Unknown;
    bool wroteSomething = false;  // some of the image reached the adapter
    Medium medium = Medium::Window;
};

// Whether a cause speaks of the adapter on the bus (not of the firmware, the server or the
// settings): only then does the adapter's state change the advice.
bool SpeaksOfTheAdapter(FailureCause cause);

// The advice for a failure's cause in its situation: one next step, in the medium's words (a
// terminal never reads BACK or START, a window never "--firmware FILE"). A cause that speaks of
// the adapter gives way to what the adapter's state says (not there, not to be opened by this
// user); "when START was pressed" is said of START only, "The firmware was written" only when
// something was. noticeText: the error notice's text, quoted for an Unknown cause. reach: how
// far the last catalogue fetch came (a missing firmware file is told by it).
FailureAdvice AdviseOnFailure(FailureCause cause, const std::string& noticeText,
                              CatalogueReach reach, const AdviceSituation& situation);

// The advice for a failure's cause after START in the window. noticeText: the error notice's text,
// quoted for an Unknown cause. reach: how far the last catalogue fetch came (a missing firmware
// file is told by it).
FailureAdvice AdviseOnFailure(FailureCause cause, const std::string& noticeText,
                              CatalogueReach reach);

// What an error box adds under its own text: the plain cause and the next step the failure page
// will show (for a terminal, "run the command again" in place of the buttons). Empty for a cause
// the advice only quotes (Unknown, None), and for the catalogue's own boxes (the welcome page
// says it).
std::string AdviceUnderNotice(FailureCause cause, CatalogueReach reach,
                              const AdviceSituation& situation);
std::string AdviceUnderNotice(FailureCause cause, bool forTerminal, CatalogueReach reach);

// Said on a failure page when the adapter was left in its update mode: it is not lost.
inline constexpr const char* kLoaderReassurance =
    "The adapter is not broken: held in its update mode, it can always be updated again.";

// "Log: <absolute path of log.htm>", the home folder written as "~".
std::string LogLocationText();

// Breaks text at blanks into lines of at most width characters (a longer word stands alone).
std::string WrapText(const std::string& text, size_t width);

}  // namespace mira
