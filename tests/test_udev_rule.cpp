// The command that installs the udev rule names a rule that is there: the one udev reads already,
// the one beside the program (an install under another prefix, the build tree), or the rule's
// place in the sources; never a path the build was made in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fixture.h"
#include "updater/udev_rule.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

// Run as root: a system may not let the user use sudo.
constexpr char kReload[] = "udevadm control --reload-rules && udevadm trigger";

class UdevRule : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(root.empty());
        fs::create_directories(program.parent_path());
        WriteFile(program, "");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // An empty rule file at root / dir.
    fs::path PutRule(const std::string& dir) {
        fs::create_directories(root / dir);
        WriteFile(root / dir / "70-mira-updater.rules", "");
        return root / dir / "70-mira-updater.rules";
    }
    const fs::path root = MakeTempFolder("mira-udev-");
    const fs::path program = root / "opt" / "bin" / "mira-updater";
    const fs::path system = root / "system";
};

TEST_F(UdevRule, ARuleUdevReadsIsOnlyReloaded) {
    for (const char* dir : {"etc/udev/rules.d", "usr/lib/udev/rules.d", "lib/udev/rules.d"}) {
        SCOPED_TRACE(dir);
        const fs::path rule = PutRule("system/" + std::string(dir));
        PutRule("opt/lib/udev/rules.d");
        EXPECT_EQ(UdevRuleCommand(program, system), kReload);
        fs::remove(rule);
    }
}

TEST_F(UdevRule, TheRuleBesideTheProgramIsCopied) {
    const fs::path rule = fs::weakly_canonical(PutRule("opt/lib/udev/rules.d"));
    EXPECT_EQ(UdevRuleCommand(program, system),
              "install -m 644 '" + rule.string() + "' /etc/udev/rules.d/ && " + kReload);
}

TEST_F(UdevRule, AProgramAwayFromItsFilesNamesTheRuleInTheSources) {
    EXPECT_EQ(UdevRuleCommand(program, system),
              "install -m 644 '" + (fs::path("res") / "70-mira-updater.rules").string() +
                  "' /etc/udev/rules.d/ && " + kReload);
}

}  // namespace
}  // namespace mira::test
