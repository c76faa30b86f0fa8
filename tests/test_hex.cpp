// The Intel HEX reader: the file-driven cases, the two line rules, the sources and their failures.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/trace_log.h"
#include "firmware/hex_image.h"
#include "firmware/hex_lines.h"
#include "tests/fixture.h"

namespace mira::test {
namespace {

// Feeds Intel HEX text to the reader along its two routes, a string given to BuildHexImage and a
// tmp.hex file opened by ReadHexImage, and compares the image, log, notices and message pumps that
// result. The main test is driven by cases.txt: LoadCases splits each row into columns, and
// ParseYield expands the expected bytes. The two line splitters are also tested alone, since their
// rules differ. The remaining tests build their input from the k constants and cover the limits
// and the failures.
const std::filesystem::path kHexData = std::filesystem::path(MIRA_TEST_DATA) / "hex";

// "00..0F 11*3 AB" as bytes.
std::vector<uint8_t> ParseYield(const std::string& bytesText) {
    std::vector<uint8_t> out;
    std::istringstream in(bytesText);
    std::string tok;
    while (in >> tok) {
        // A dash stands for an image with no bytes and keeps the column from being empty.
        if (tok == "-") continue;
        const unsigned first = std::stoul(tok.substr(0, 2), nullptr, 16);
        if (tok.size() > 4 && tok.compare(2, 2, "..") == 0) {
            // Both ends are included, so "00..0F" gives 16 bytes. The counter is wider than a
            // byte, so a range ending at FF stops instead of wrapping round.
            for (unsigned b = first; b <= std::stoul(tok.substr(4, 2), nullptr, 16); ++b)
                out.push_back(static_cast<uint8_t>(b));
        } else if (tok.size() > 3 && tok[2] == '*') {
            // The byte is hexadecimal but the count is decimal: "11*3" gives three bytes of 0x11,
            // and "00*10" gives ten zeros.
            out.insert(out.end(), std::stoul(tok.substr(3)), static_cast<uint8_t>(first));
        } else {
            out.push_back(static_cast<uint8_t>(first));
        }
    }
    return out;
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    // Blank text has to leave here, because substr would throw when given npos as its start.
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

struct HexCase {
    std::string file, rule, trace;
    std::vector<uint8_t> yield;
};

std::vector<HexCase> LoadCases() {
    std::vector<HexCase> cases;
    std::ifstream in(kHexData / "cases.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cols;
        std::istringstream row(line);
        for (std::string col; std::getline(row, col, '|');) cols.push_back(Trim(col));
        // A row may leave out its last columns: with three of them the trace becomes empty, and
        // the indexing below stays in range.
        cols.resize(4);
        // The file keeps the expected bytes in its third column and the trace in its fourth, the
        // reverse of the struct's order.
        cases.push_back({cols[0], cols[1], cols[3], ParseYield(cols[2])});
    }
    return cases;
}

using HexCaseTest = CoreFixture;

TEST_F(HexCaseTest, EveryCaseYieldsItsImageUnderItsRule) {
    const std::vector<HexCase> cases = LoadCases();
    // If cases.txt cannot be opened LoadCases returns an empty list, and without this check the
    // loop would pass having tested nothing.
    ASSERT_GE(cases.size(), 20u);
    for (const HexCase& c : cases) {
        const std::string text = ReadFile(kHexData / c.file);
        for (const char* rule : {"rc", "file"}) {
            if (c.rule != "both" && c.rule != rule) continue;
            SCOPED_TRACE(c.file + " read as " + rule);
            ctx.trace.Open();
            HexImage image;
            if (std::strcmp(rule, "rc") == 0) {
                ASSERT_TRUE(BuildHexImage(ctx, text, rule, image));
            } else {
                WriteOwnFile("tmp.hex", text);
                ASSERT_TRUE(ReadHexImage(ctx, "file", 0, image));
            }
            EXPECT_EQ(image.bytes, c.yield);
            EXPECT_EQ(image.dataTotalLen, static_cast<int32_t>(image.bytes.size()));
            // Each image byte takes two hex digits of text, so half the text's length bounds the
            // image from above; addresses, checksums and line ends make the real size smaller.
            EXPECT_EQ(image.capacity, text.size() / 2);
            const std::string log = LogText();
            // A row without a trace demands silence: the reader must not have written its name to
            // the log at all.
            if (c.trace.empty())
                EXPECT_EQ(log.find("ReadHexImage"), std::string::npos) << log;
            else
                EXPECT_NE(log.find(c.trace), std::string::npos) << log;
            EXPECT_TRUE(window.notices.empty());
        }
    }
}

// Both readers over the same text, with the file read in chunks of every awkward size.
std::vector<std::string> FileLines(const std::string& text, size_t chunk) {
    TextModeLines lines(ReadFromMemory(text), chunk);
    std::vector<std::string> out;
    std::string_view line;
    while (lines.Next(line)) out.emplace_back(line);
    return out;
}

TEST(HexLines, FileRulesJoinCrLfKeepLoneCrAndCutLongLines) {
    const std::string l1022(1022, 'x'), l1023(1023, 'y');
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\r\nb", {"a\n", "b"}},
        {"a\rb\r", {"a\rb\r"}},
        {"\r\n\r\n:1\r\n", {"\n", "\n", ":1\n"}},
        {"a\r\r\nb\n", {"a\r\n", "b\n"}},
        {l1022 + "\r\n" + "z", {l1022 + "\n", "z"}},  // 1022 + its line feed fit the buffer
        {l1023 + "\n", {l1023, "\n"}},                // one more and the line feed comes alone
        {l1023 + l1023 + "ab", {l1023, l1023, "ab"}},
    };
    for (const Case& c : cases) {
        // Chunks of one byte split every CR LF pair across two reads, so the splitter has to hold
        // a CR until it knows what follows. The result may not depend on the chunk size.
        for (size_t chunk :
             {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{1024}, size_t{65536}})
            EXPECT_EQ(FileLines(c.text, chunk), c.lines)
                << "chunk " << chunk << ", text of " << c.text.size();
    }
}

TEST(HexLines, ResourceRulesSkipEmptyPiecesAndKeepCarriageReturns) {
    // The piece holding only a carriage return is not empty, so it counts as a line, while the
    // pieces between adjacent line feeds vanish.
    ResourceLines lines("\n\n:10\r\n\n\r\n:00\n");
    std::vector<std::string> got;
    std::string_view line;
    while (lines.Next(line)) got.emplace_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{":10\r", "\r", ":00"}));
}

const std::string kEla = ":020000040000FA\r\n";
// This record and the next carry 16 bytes each, 00 to 0F and then 10 to 1F at address 0x0010,
// hence the length of 32 expected when both are read.
const std::string kD0 = ":10000000000102030405060708090A0B0C0D0E0F78\r\n";
const std::string kD1 = ":10001000101112131415161718191A1B1C1D1E1F68\r\n";
const std::string kEof = ":00000001FF\r\n";

using HexReaderTest = CoreFixture;

TEST_F(HexReaderTest, PumpsMessagesBeforeEveryLineItVisits) {
    const std::string text = kEla + kD0 + kD1 + kEof + kD0 + kD1;
    int pumpsSeenByFirstDataLine = -1;
    // The posted call runs inside a pump and notes the count at that moment; the value 1 shows
    // that waiting messages are served by the first pump, not after the reading.
    window.Post([&] { pumpsSeenByFirstDataLine = window.pumpCount; });
    HexImage image;
    ASSERT_TRUE(BuildHexImage(ctx, text, "rc", image));
    EXPECT_EQ(window.pumpCount, 4);  // lines 0 to 3; the end-of-file record stops the reading
    EXPECT_EQ(pumpsSeenByFirstDataLine, 1);
    EXPECT_EQ(image.dataTotalLen, 32);

    WriteOwnFile("tmp.hex", kEla + kD0 + kD1);  // here the lines run out
    window.pumpCount = 0;
    ASSERT_TRUE(ReadHexImage(ctx, "file", 0, image));
    EXPECT_EQ(window.pumpCount, 3);
    EXPECT_EQ(image.dataTotalLen, 32);
}

TEST_F(HexReaderTest, NeverWritesPastTheCapacity) {
    ctx.trace.Open();
    const std::string text = kEla + kD0 + kD1 + kEof;
    ResourceLines lines(text);
    HexImage image;
    BuildHexImage(ctx, lines, 20, image);
    EXPECT_EQ(image.bytes, ParseYield("00..0F"));
    EXPECT_EQ(image.capacity, 20u);
    EXPECT_NE(LogText().find(" ReadHexImage: line 3 would take the image past its 20 bytes; "
                             "reading stops there\r\n"),
              std::string::npos)
        << LogText();
}

TEST_F(HexReaderTest, RefusesAnySourceButRcAndFile) {
    ctx.trace.Open();
    const std::string logBefore = LogText();
    // With a readable tmp.hex in place, a source matched too loosely, by case, trailing space or
    // file name, would load an image and fail the test.
    WriteOwnFile("tmp.hex", kEla + kD0);
    for (const char* source :
         {"ftp", "", "RC", "file ", "tmp.hex", static_cast<const char*>(nullptr)}) {
        HexImage image;
        // Bytes set beforehand show that a refusal also empties the image it was given.
        image.bytes = {1, 2, 3};
        EXPECT_FALSE(ReadHexImage(ctx, source, 213, image)) << (source ? source : "null");
        EXPECT_TRUE(image.bytes.empty());
        EXPECT_EQ(image.dataTotalLen, 0);
    }
    ASSERT_EQ(window.notices.size(), 6u);
    for (const RecordedNotice& n : window.notices) {
        EXPECT_EQ(n.title, "ERROR (UPDATEA)");
        EXPECT_EQ(n.text, "UNKNOW FW SOURCE-TYPE");
        EXPECT_EQ(n.icon, NoticeIcon::Error);
        EXPECT_TRUE(n.owned);
    }
    EXPECT_EQ(LogText(), logBefore);
}

TEST_F(HexReaderTest, MissingTmpHexIsReportedOnceWithNoImage) {
    ctx.trace.Open();
    const std::string logBefore = LogText();
    // A file with a longer name stands beside the missing one and must not be taken for it.
    WriteFile("tmp.hex.bak", kEla + kD0);
    HexImage image;
    EXPECT_FALSE(ReadHexImage(ctx, "file", 0, image));
    EXPECT_TRUE(image.bytes.empty());
    EXPECT_EQ(image.capacity, 0u);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, "ERROR");
    EXPECT_EQ(window.notices[0].text, "Fail to load \".\\tmp.hex\"");
    EXPECT_EQ(window.notices[0].icon, NoticeIcon::Error);
    EXPECT_EQ(LogText(), logBefore);
}

TEST_F(HexReaderTest, AHugeFileIsReadBoundedAndStopsAtItsFirstLines) {
    // 100 MB of zero bytes (a sparse file): 1023-byte pieces with no digit, so line 1 ends it.
    WriteOwnFile("tmp.hex", "");
    std::filesystem::resize_file("tmp.hex", 100u << 20);
    HexImage image;
    ASSERT_TRUE(ReadHexImage(ctx, "file", 0, image));
    EXPECT_EQ(image.capacity, 50u << 20);
    EXPECT_EQ(image.dataTotalLen, 0);
    // The 50 MB capacity is a limit on writing, not an amount to reserve: the vector's own storage
    // has to stay far below it.
    EXPECT_LE(image.bytes.capacity(), 16u << 20);
    EXPECT_EQ(window.pumpCount, 2);
}

}  // namespace
}  // namespace mira::test
