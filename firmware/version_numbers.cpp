/*
 * Turns a version text into its list of numbers and orders two such lists, so that v2.9 comes
 * before v2.10, which a plain text comparison would reverse.
 */
#include "firmware/version_numbers.h"

#include <cctype>

namespace mira {

std::optional<std::vector<unsigned long>> VersionNumbers(const std::string& version) {
    if (version.size() < 2 || (version[0] != 'v' && version[0] != 'V')) return std::nullopt;
    std::vector<unsigned long> numbers;
    size_t i = 1;
    for (;;) {
        const size_t start = i;
        unsigned long n = 0;
        while (i < version.size() && std::isdigit(static_cast<unsigned char>(version[i]))) {
            // Nine digits reach at most 999999999, which fits a 32-bit unsigned long; leading
            // zeros count towards the nine.
            if (i - start >= 9) return std::nullopt;  // no number this long is a version
            n = n * 10 + static_cast<unsigned long>(version[i] - '0');
            ++i;
        }
        // No digit stands here, as in "v2..1" or after the last dot of "v2.".
        if (i == start) return std::nullopt;
        numbers.push_back(n);
        if (i == version.size()) return numbers;
        if (version[i] != '.') return std::nullopt;
        ++i;
    }
}

int CompareVersions(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        const unsigned long x = i < a.size() ? a[i] : 0;
        const unsigned long y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace mira
