// Putting a finished file under its final name without ever replacing what holds that name.
#pragma once

#include <string>

namespace mira {

// The ways tried, in this order.
enum class PlaceStep {
    Link,             // a hard link: atomic, but FAT, exFAT and some network folders refuse it
    RenameNoReplace,  // an atomic rename that fails on an existing name, where the system has one
    CopyExclusive,    // create the name exclusively and copy: the last resort
};

// Gives from the name to, unless to exists in any form (a dangling symlink included). Returns 0,
// or the errno of the last step tried: EEXIST when the name is taken (nothing was replaced),
// another value when no step could place the file (nothing is left under to). from may still
// exist afterwards; the caller removes it.
int PlaceNoReplace(const std::string& from, const std::string& to);

// For tests: when set, called before each step; a non-zero return fails that step with that
// errno, as a file system that does not offer it would.
using PlaceFault = int (*)(PlaceStep step);
void SetPlaceFault(PlaceFault fault);

}  // namespace mira
