// The command line's table: the parser, --help and the manual page all follow it.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "app/command_line.h"
#include "app/command_line_options.h"
#include "tests/files.h"

namespace mira::test {
namespace {

// The names a text gives as options ("--server", "-h"), written as the manual page writes them
// ("\-\-server") or plainly.
std::set<std::string> OptionNames(const std::string& text) {
    std::set<std::string> names;
    // A dash after a letter or a digit joins a word ("mira-updater"), it starts no option.
    static const std::regex option(
        R"((?:^|[^A-Za-z0-9\\-])((?:\\-|-){1,2}[a-z]+(?:(?:\\-|-)[a-z]+)*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        names.insert(std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-"));
    return names;
}

std::set<std::string> TableNames() {
    std::set<std::string> names;
    for (const CommandLineOption& o : CommandLineOptions()) names.insert(o.name);
    return names;
}

// The manual page's options: the items (".TP" then the option) of its OPTIONS and THE MAKER'S
// TOOLS sections, and every option named anywhere in them.
struct ManOptions {
    std::set<std::string> items, named;
};

ManOptions ManPageOptions() {
    const std::string page = ReadFile(MIRA_SOURCE_DIR "/res/mira-updater.1.in");
    const size_t from = page.find("\n.SH OPTIONS\n");
    const size_t to = page.find("\n.SH THE WINDOW\n");
    if (from == std::string::npos || to == std::string::npos) return {};
    const std::string sections = page.substr(from, to - from);
    ManOptions m;
    m.named = OptionNames(sections);
    static const std::regex item(R"(\n\.TP\n\.B[IR]? ([^ \n]+))");
    for (auto it = std::sregex_iterator(sections.begin(), sections.end(), item);
         it != std::sregex_iterator(); ++it)
        for (const std::string& n : OptionNames((*it)[1].str())) m.items.insert(n);
    return m;
}

TEST(CommandLineTable, TheManualPageDescribesEveryOptionAndNoOther) {
    const ManOptions man = ManPageOptions();
    ASSERT_FALSE(man.items.empty()) << "no option items in res/mira-updater.1.in";
    for (const std::string& name : TableNames())
        EXPECT_TRUE(man.named.count(name)) << "the manual page does not describe " << name;
    for (const std::string& name : man.items)
        EXPECT_TRUE(TableNames().count(name))
            << "the manual page describes " << name << ", which the program does not take";
}

TEST(CommandLineTable, HelpNamesEveryOptionAndOnlyThose) {
    const std::string help = UsageText("mira-updater");
    const std::set<std::string> named = OptionNames(help);
    for (const std::string& name : TableNames())
        if (name.rfind("--", 0) == 0)  // -h is --help's short form
            EXPECT_TRUE(named.count(name)) << "--help does not name " << name;
    for (const std::string& name : named)
        if (name.rfind("--", 0) == 0)  // "openssl dgst -sha256 -sign" names openssl's own
            EXPECT_TRUE(TableNames().count(name))
                << "--help names " << name << ", which the program does not take";
}

// Each option with a value takes it either way; a switch takes none; an option given to a run
// that does not take it says which runs do.
TEST(CommandLineTable, EveryOptionParsesAsItsRowSays) {
    for (const CommandLineOption& o : CommandLineOptions()) {
        if (!o.apply) continue;
        SCOPED_TRACE(o.name);
        const std::string name = o.name;
        // The run the option belongs to, so that only its own checks speak.
        std::vector<std::string> run;
        if (o.modes & kPublishRun && !(o.modes & kWindowRun))
            run = {"--publish", "f.hex", "--catalogue", "c", "--version", "v2.32"};
        if (o.modes & kCheckRun && !(o.modes & kPublishRun) && !(o.modes & kWindowRun))
            run = {"--check-catalogue", "c"};
        const auto parse = [&run](std::vector<std::string> args) {
            args.insert(args.begin(), run.begin(), run.end());
            return ParseCommandLine(args);
        };
        if (o.value == OptionValue::Required) {
            EXPECT_EQ(parse({name, "7"}), parse({name + "=7"}));
            EXPECT_EQ(parse({name}).error, name + " needs a value");
        } else if (o.value == OptionValue::None) {
            EXPECT_EQ(parse({name + "=7"}).error, "unknown argument: " + name + "=7");
        }
        const auto sameName = [&name](const CommandLineOption& other) {
            return other.apply && other.name == name;
        };
        const bool onlyOne = std::ranges::count_if(CommandLineOptions(), sameName) == 1;
        if (o.refusedElsewhere && onlyOne && !(o.modes & kWindowRun)) {
            const CommandLine alone = ParseCommandLine(o.value == OptionValue::None
                                                           ? std::vector{name}
                                                           : std::vector{name, std::string("7")});
            EXPECT_EQ(alone.error.rfind(name + " goes with --", 0), 0u) << alone.error;
        }
    }
}

TEST(CommandLineTable, RunOptionsGoWhereTheyBelong) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--output", "x.bin"}, "--output goes with --inspect"},
        {{"--inspect", "f.hex", "--output=x.bin"}, ""},
        {{"--key", "k.pem"}, "--key goes with --check-catalogue"},
        {{"--check-catalogue", "s", "--key", "k.pem"}, ""},
        {{"--index", "bad.txt"}, "--index goes with --publish"},
        {{"--count", "2"}, "--count goes with --station"},
        {{"--json"}, "--json goes with --command, --inspect, --station or --check-catalogue"},
        // With --publish, --version names the version published; elsewhere it is the switch.
        {{"--publish", "f.hex", "--catalogue", "c", "--version", "v2.32"}, ""},
        {{"--version", "v2.32"}, "unknown argument: v2.32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(ParseCommandLine(c.args).error, c.error);
    }
    EXPECT_EQ(ParseCommandLine({"--publish", "f.hex", "--catalogue", "c", "--version", "v2.32"})
                  .publishing.version,
              "v2.32");
    EXPECT_TRUE(ParseCommandLine({"--version"}).version);
}

}  // namespace
}  // namespace mira::test
