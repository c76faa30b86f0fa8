// The machine's settings file the Debian package ships (/etc/mira-updater.conf): read by every
// user's updater, so as shipped it sets nothing and gives no notice, and each setting it shows
// as an example is one the reader takes once its "#" is removed.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixture.h"
#include "updater/settings_file.h"
#include "updater/settings_text.h"

namespace mira::test {
namespace {

const std::string kShipped = MIRA_SOURCE_DIR "/res/debian/mira-updater.conf";

TEST(MachineSettings, TheShippedFileSetsNothingAndIsReadWithoutANotice) {
    const SettingsFile s = ReadSettingsFile(kShipped);
    ASSERT_TRUE(s.found) << kShipped;
    EXPECT_EQ(s.unreadable, "");
    EXPECT_TRUE(s.problems.empty()) << s.problems.front();
    EXPECT_EQ(s.server, "");
    EXPECT_EQ(s.serverRefusal, "");
    EXPECT_EQ(s.firmware, "");
    EXPECT_TRUE(s.catalogueKeys.empty());
}

TEST(MachineSettings, EveryExampleLineIsTakenOnceUncommented) {
    const SettingsFile shipped = ReadSettingsFile(kShipped);
    ASSERT_TRUE(shipped.found);
    std::ifstream in(kShipped, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(text.empty());
    int examples = 0;
    bool seen[3] = {};
    for (const std::string& line : SplitLines(text)) {
        if (line.size() < 2 || line[0] != '#') continue;
        const std::string setting = line.substr(1);
        const std::string key = SettingKeyOf(setting);
        if (key != "server" && key != "firmware" && key != "catalogue-key") continue;
        SCOPED_TRACE(setting);
        ++examples;
        const SettingsFile s = ParseSettings(setting + "\n", "/etc/mira-updater.conf");
        EXPECT_TRUE(s.problems.empty()) << s.problems.front();
        const std::string value = setting.substr(setting.find('=') + 1);
        if (key == "server") {
            EXPECT_EQ(s.server, value);
            EXPECT_EQ(s.serverRefusal, "");
            seen[0] = true;
        } else if (key == "firmware") {
            EXPECT_EQ(s.firmware, value);
            seen[1] = true;
        } else {
            EXPECT_EQ(s.catalogueKeys, std::vector<std::string>{value});
            seen[2] = true;
        }
    }
    EXPECT_GT(examples, 0);
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << "an example of each setting";
}

}  // namespace
}  // namespace mira::test
