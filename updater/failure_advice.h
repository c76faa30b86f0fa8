// Plain words for the failure page: what went wrong, as the user would put it, and what to do
// next, from the last error notice shown.
#pragma once

#include <string>

#include "firmware/catalogue.h"

namespace mira {

struct FailureAdvice {
    std::string cause;     // one sentence, no protocol names
    std::string nextStep;  // what to do, naming the buttons the user sees
    // The adapter was left in its update mode, so it can always be written again (not so when
    // it never switched to it, or when it already runs the new firmware).
    bool leftInLoader = true;
};

// The advice for an error notice (title and text as shown; an empty title for the catalogue's
// boxes). A notice it does not know still gets a cause that quotes the notice and a next step.
// reach: how far the last catalogue fetch came (a missing firmware file is told by it).
FailureAdvice AdviseOnFailure(const std::string& title, const std::string& text,
                              CatalogueReach reach);

// What an error box adds under its own text: the plain cause and the next step the failure page
// will show (for a terminal, "run the command again" in place of the buttons). Empty for a notice
// the advice does not know, or one without a title (the catalogue's: the welcome page says it).
std::string AdviceUnderNotice(const std::string& title, const std::string& text, bool forTerminal,
                              CatalogueReach reach);

// Said on a failure page when the adapter was left in its update mode: it is not lost.
inline constexpr const char* kLoaderReassurance =
    "The adapter is not broken: held in its update mode, it can always be updated again.";

// "Log: <absolute path of log.htm>", the home folder written as "~".
std::string LogLocationText();

// Breaks text at blanks into lines of at most width characters (a longer word stands alone).
std::string WrapText(const std::string& text, size_t width);

}  // namespace mira
