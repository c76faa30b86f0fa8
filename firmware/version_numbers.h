// Versions of the form "v2.31.1", as the catalogue gives them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mira {

// The numbers of a version of the form "v2.31.1" (a leading 'v' or 'V', then dot-separated
// decimal numbers); nullopt for any other form.
std::optional<std::vector<unsigned long>> VersionNumbers(const std::string& version);

// Compares two such versions number by number, a missing number counting as 0 (v2.31 ==
// v2.31.0 < v2.31.1): negative, zero or positive.
int CompareVersions(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b);

}  // namespace mira
