#include "updater/udev_rule.h"

namespace mira {

namespace fs = std::filesystem;

std::string UdevRuleCommand(const fs::path& program, const fs::path& rulesRoot) {
    constexpr const char* kRule = "70-mira-updater.rules";
    constexpr const char* kReload = "udevadm control --reload-rules && udevadm trigger";
    std::error_code ec;
    for (const char* dir : {"etc/udev/rules.d", "usr/lib/udev/rules.d", "lib/udev/rules.d"})
        if (fs::exists(rulesRoot / dir / kRule, ec)) return kReload;
    // Installed under another prefix, or run where it was built (the build tree has the same
    // layout): the rule beside the program. A program moved away from both names the rule's
    // place in the updater's sources, relative to them.
    fs::path rule = program.parent_path() / ".." / "lib" / "udev" / "rules.d" / kRule;
    rule = fs::exists(rule, ec) ? fs::weakly_canonical(rule, ec) : fs::path("res") / kRule;
    return "install -m 644 '" + rule.string() + "' /etc/udev/rules.d/ && " + kReload;
}

}  // namespace mira
