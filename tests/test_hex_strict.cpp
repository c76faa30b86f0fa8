// The strict reading by address, and --inspect's refusal of files the loader path reads
// otherwise: hand-made texts (tests/data/hex/strict/cases.txt), cross-checked with objcopy.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/inspect.h"
#include "firmware/hex_strict.h"
#include "tests/fixture.h"

namespace mira::test {
namespace {

const std::filesystem::path kStrictData = std::filesystem::path(MIRA_TEST_DATA) / "hex" / "strict";

// One line of cases.txt: the file to inspect, the exit status expected from RunInspect, and a
// message. An empty message means that nothing may be printed on standard error.
struct StrictCase {
    std::string file;
    int status;
    std::string printed;  // a line on standard error, after "FILE: "
};

// Removes spaces only, not tabs or carriage returns. A text of nothing but spaces becomes empty.
std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::vector<StrictCase> LoadStrictCases() {
    std::ifstream in(kStrictData / "cases.txt");
    std::vector<StrictCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // Splits at the first two bars, so a further bar belongs to the message. "a.hex | 1 |
        // text" gives "a.hex", 1 and "text"; std::stoi skips the space before the number and stops
        // at the one after it.
        const size_t a = line.find('|'), b = line.find('|', a + 1);
        cases.push_back({Trim(line.substr(0, a)), std::stoi(line.substr(a + 1, b - a - 1)),
                         Trim(line.substr(b + 1))});
    }
    return cases;
}

// The stream must stand at the end of what was written, because its position is taken as the
// length.
std::string Contents(std::FILE* f) {
    std::string s(static_cast<size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    s.resize(std::fread(s.data(), 1, s.size(), f));
    return s;
}

using StrictHexTest = CoreFixture;

TEST_F(StrictHexTest, InspectPrintsEveryDifferenceAndObjcopyAgreesOnTheStrictImage) {
    const bool objcopy = std::system("command -v objcopy >/dev/null 2>&1") == 0;
    const std::vector<StrictCase> cases = LoadStrictCases();
    // A cases.txt that cannot be opened yields no cases, and the loop would then pass without
    // testing anything.
    ASSERT_GE(cases.size(), 12u);
    for (const StrictCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (kStrictData / c.file).lexically_normal().string();
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(RunInspect(path, "", out, err), c.status);
        const std::string printed = Contents(err), summary = Contents(out);
        std::fclose(out);
        std::fclose(err);
        if (c.printed.empty())
            EXPECT_EQ(printed, "");
        else
            EXPECT_NE(printed.find(path + ": " + c.printed + "\n"), std::string::npos) << printed;

        if (!objcopy) continue;
        // Keeps the image of an earlier case from being taken for this one.
        std::filesystem::remove("out.bin");
        const bool accepted =
            std::system(("objcopy -I ihex -O binary '" + path + "' out.bin 2>/dev/null").c_str()) ==
            0;
        const StrictHex strict = ReadHexStrict(ReadFile(path));
        if (!accepted) {
            // What objcopy refuses is damaged for us too: never a status of 0.
            EXPECT_EQ(c.status, 1);
            continue;
        }
        const std::string image = ReadFile("out.bin");
        EXPECT_EQ(std::string(strict.bytes.begin(), strict.bytes.end()), image);
        // A refused file also gets a summary line for the reading by address, whose length must
        // match objcopy's image.
        if (c.status != 0) {
            const std::string line = "read by address: " + std::to_string(image.size()) + " bytes";
            EXPECT_NE(summary.find(line), std::string::npos) << summary;
        }
    }
    // Skips only at the end, so the checks of --inspect have run even without objcopy.
    if (!objcopy) GTEST_SKIP() << "objcopy is not installed: the strict images were not compared";
}

}  // namespace
}  // namespace mira::test
