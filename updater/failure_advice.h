// Plain words for the failure page: what went wrong, as the user would put it, and what to do
// next, from the cause the failing step gave with its error notice.
#pragma once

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

// The advice for a failure's cause. noticeText: the error notice's text, quoted for an Unknown
// cause. reach: how far the last catalogue fetch came (a missing firmware file is told by it).
FailureAdvice AdviseOnFailure(FailureCause cause, const std::string& noticeText,
                              CatalogueReach reach);

// What an error box adds under its own text: the plain cause and the next step the failure page
// will show (for a terminal, "run the command again" in place of the buttons). Empty for a cause
// the advice only quotes (Unknown, None), and for the catalogue's own boxes (the welcome page
// says it).
std::string AdviceUnderNotice(FailureCause cause, bool forTerminal, CatalogueReach reach);

// Said on a failure page when the adapter was left in its update mode: it is not lost.
inline constexpr const char* kLoaderReassurance =
    "The adapter is not broken: held in its update mode, it can always be updated again.";

// "Log: <absolute path of log.htm>", the home folder written as "~".
std::string LogLocationText();

// Breaks text at blanks into lines of at most width characters (a longer word stands alone).
std::string WrapText(const std::string& text, size_t width);

}  // namespace mira
