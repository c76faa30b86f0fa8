// What a failed command tells a terminal, chosen from its cause and its situation: the command,
// where the adapter stands (none, its loader, its application, this user may not open it) and
// whether anything was written. The advice names the cause it was given; the statements that
// would not be true of the run are absent.
#include <string>
#include <vector>

#include "tests/command_fixture.h"

namespace mira::test {
namespace {

using RunAdviceTest = CommandFixture;

TEST_F(RunAdviceTest, TheAdviceFitsTheCommandAndTheAdapter) {
    struct Case {
        const char* command;
        const char* device;  // a simulated adapter's mode; "": none
        bool denied;         // this user may not open it
        const char* says;    // the cause the advice names
        std::vector<const char*> never;
        const char* fault = "";  // of the simulated adapter
    };
    const std::vector<const char*> anyTerminal = {"BACK", "START", "run UPDATE B again"};
    const Case cases[] = {
        {"update-all", "", false, "no adapter was found", {"left its update mode"}},
#ifndef _WIN32
        {"update-all",
         "loader",
         true,
         "install the rule",
         {"left its update mode", "plug it in again while holding"}},
#endif
        {"ask-mode",
         "loader",
         true,
         "this user may not open it",
         {"plug it in again while holding", "No adapter was found"}},
        {"quit-b",
         "loader",
         false,
         "in its update mode: it does not run its application",
         {"while holding its button"}},
        {"start-a",
         "loader",
         false,
         "in its update mode: it does not run its application",
         {"while holding its button"}},
        {"tarn-cmd30",
         "loader",
         false,
         "in its update mode: it does not run its application",
         {"while holding its button"}},
        {"quit-a",
         "app",
         false,
         "runs its application: it is not in its update mode",
         {"The firmware was written"}},
        {"quit-a", "", false, "No adapter was found", {"The firmware was written"}},
        {"ask-mode", "", false, "No adapter was found", {"when START was pressed"}},
        {"update-b", "app", false, "try the update again", {"while holding its button"}, "no-c4"},
    };
    UseFtp(&local);
    source.server = FileUrl(MIRA_SOURCE_DIR "/res/demo");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " with " + (*c.device ? c.device : "nothing") +
                     (c.denied ? " denied" : ""));
        SimMiraDevice* adapter = FreshBus(c.device);
        if (c.denied) (*adapter)->SetAccessDenied(true);
        if (*c.fault) {
            ASSERT_TRUE((*adapter)->ApplyFault(c.fault));
        }
        NewRun();
        const CommandPrinted printed = RunCaught(c.command);
        EXPECT_EQ(printed.exitCode, kCommandFailed);
        const std::string text = printed.out + printed.err;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        for (const char* phrase : c.never) EXPECT_EQ(text.find(phrase), std::string::npos) << text;
        for (const char* phrase : anyTerminal)
            EXPECT_EQ(text.find(phrase), std::string::npos) << text;
        // A line of advice is said once, however many boxes the trouble raised.
        for (size_t at = text.find("\n  "); at != std::string::npos;
             at = text.find("\n  ", at + 1)) {
            const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
            EXPECT_EQ(Count(text, line), 1u) << line;
        }
    }
}

}  // namespace
}  // namespace mira::test
