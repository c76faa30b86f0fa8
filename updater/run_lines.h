// The first and the last line of log.htm: what a support person needs to place a log (when,
// which program, where, against which server) and how the run ended.
#pragma once

#include <string>

namespace mira {

// " run: <UTC date and time>, mira-updater <version>, <platform>, edition <edition>, server
// <address>, working folder <folder>" as one trace line; also starts the run's clock.
void TraceRunStart();

// " end: <outcome>, <seconds> s after the start" as one trace line, once per run: later calls
// do nothing. outcome empty: told from the wizard's page.
void TraceRunEnd(const std::string& outcome = "");

// The edition flags in words: "standard", "BETA", "BETA2", "NEWID", each with " ZERivo" when the
// MP mark is set.
std::string EditionName();

}  // namespace mira
