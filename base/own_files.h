// The files this updater made in its working folder. Only they are deleted, replaced or rotated:
// a file of the same name that the user keeps there is left alone.
#pragma once

#include <string>
#include <vector>

namespace mira {

// The list in the working folder, beside its lock: one name a line.
inline constexpr const char* kOwnFilesList = ".mira-updater-files";

// True when name (in the current folder) is this updater's: on the list, or, in a folder without
// a list, when that folder is the per-user data folder the updater made for itself. A folder
// given with --work-dir or MIRA_WORK_DIR that has no list is the user's: there a file of one of
// our names may be the user's own, and guessing wrong would delete it, so none is taken as ours.
bool IsOwnFile(const std::string& name);

// Notes name, just created by this updater, on the list. The list is written aside and renamed
// into place, and keeps only names that still exist.
void RecordOwnFile(const std::string& name);

// Removes name when it is this updater's (and drops it from the list); a file that is not ours
// stays. False when a file of that name is still there afterwards.
bool RemoveOwnFile(const std::string& name);

// True when some entry holds name (a dangling link included).
bool NameTaken(const std::string& name);

// The warning for files left alone: which, and what to do.
std::string LeftAloneText(const std::vector<std::string>& names);

}  // namespace mira
