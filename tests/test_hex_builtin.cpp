// The built-in images, the cross-checks against independent readers, and --inspect.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/inspect.h"
#include "base/file_open.h"
#include "base/trace_log.h"
#include "firmware/builtin_hex.h"
#include "firmware/hex_image.h"
#include "firmware/local_firmware.h"
#include "res/builtin_hex/hex_text_writer.h"
#include "tests/fixture.h"

namespace mira::test {
namespace {

// An independent, strict reading of a well-formed text: every record as the format defines it.
struct Record {
    // The address is the record's own 16-bit offset. An extended address given by a type 4 record
    // is not added to it.
    unsigned count, address, type;
    std::vector<uint8_t> data;
    // True when the bytes of the record, its checksum included, add up to a multiple of 256.
    bool checksumOk;
};

// Every line is counted in lines, but only those that pass the format checks become records, so
// equal numbers mean that no line was rejected. Both flags start true and are only ever cleared.
struct Parsed {
    std::vector<Record> records;
    size_t lines = 0;
    bool allCrLf = true;
    bool wellFormed = true;
};

// Reads two hex digits as one byte. std::stoul throws on characters that are no digits, so
// ParseStrict checks the characters of a line before it calls this.
unsigned Hex2(const std::string& s, size_t pos) {
    return std::stoul(s.substr(pos, 2), nullptr, 16);
}

Parsed ParseStrict(const std::string& text) {
    Parsed p;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        // A last line without a line feed runs to the end of the text; pos then lands past the end
        // and the loop stops.
        if (lf == std::string::npos) lf = text.size();
        std::string line = text.substr(pos, lf - pos);
        pos = lf + 1;
        ++p.lines;
        // The test for an empty line comes first because back() needs at least one character.
        if (line.empty() || line.back() != '\r') p.allCrLf = false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The shortest record has 11 characters: the colon, 2 for the count, 4 for the address, 2
        // for the type and 2 for the checksum. Lower-case digits count as malformed here.
        if (line.size() < 11 || line[0] != ':' ||
            line.find_first_not_of("0123456789ABCDEF", 1) != std::string::npos) {
            p.wellFormed = false;
            continue;
        }
        Record r{Hex2(line, 1), Hex2(line, 3) * 256 + Hex2(line, 5), Hex2(line, 7), {}, false};
        // Each data byte takes two characters, so a record of 16 bytes has 11 + 32 = 43. The check
        // must come before the data are read below, or a count larger than the line would send
        // Hex2 past its end. It also makes the number of digits even, so the sum takes whole
        // pairs.
        if (line.size() != 11 + 2 * r.count) {
            p.wellFormed = false;
            continue;
        }
        unsigned sum = 0;
        for (size_t i = 1; i < line.size(); i += 2) sum += Hex2(line, i);
        // For ":020000040000FA" the bytes add up to 0x02 + 0x04 + 0xFA = 0x100, whose low byte is
        // 0. A record with a wrong sum is still kept, with the flag false, so the caller decides
        // what that means.
        r.checksumOk = (sum & 0xFF) == 0;
        for (unsigned i = 0; i < r.count; ++i) r.data.push_back(Hex2(line, 9 + 2 * i));
        p.records.push_back(r);
    }
    return p;
}

// What one image's text must hold: its size in characters, its lines, its data records split into
// those of 16 bytes and any other, the types of the records after the data, and the number of
// bytes ReadHexImage must deliver.
struct TableRow {
    int id;
    size_t size, lines;
    bool addressLineFirst;
    // shortBytes is the length of the one record that is not 16 bytes long, or 0 when there is
    // none.
    unsigned full16, shortCount, shortBytes;
    size_t dataBytes;
    std::vector<unsigned> closingTypes;
    // Differs from dataBytes only where the text has no address line first: image 287 holds 38151
    // data bytes, of which the loader's reading yields 38135.
    int32_t loaderYield;
};

// The columns of a row depend on each other. For image 213, 1758 records of 16 bytes give 28128
// data bytes; with the address line and two closing records that is 1761 lines. In characters,
// line ends included, it is 1758 * 45 + 17 + 21 + 13 = 79161. A changed image needs all its
// columns changed together.
const TableRow kTable[] = {
    {213, 79161, 1761, true, 1758, 0, 0, 28128, {5, 1}, 28128},
    {281, 52452, 1168, true, 1164, 1, 4, 18628, {5, 1}, 18628},
    {287, 107341, 2387, false, 2384, 1, 7, 38151, {5, 1}, 38135},
    {293, 90546, 2014, true, 2011, 0, 0, 32176, {5, 1}, 32176},
    {311, 82843, 1843, true, 1839, 1, 12, 29436, {5, 1}, 29436},
    {312, 23070, 514, true, 512, 0, 0, 8192, {1}, 8192},
    {313, 85011, 1891, true, 1888, 0, 0, 30208, {5, 1}, 30208},
};

using BuiltInHexTest = CoreFixture;

// Checks each text twice: ParseStrict takes it apart and is compared with the table, then
// ReadHexImage reads the same id and must deliver the bytes that the strict reading collected.
TEST_F(BuiltInHexTest, EveryImageHasTheStructureOfTheTable) {
    for (const TableRow& row : kTable) {
        SCOPED_TRACE("image " + std::to_string(row.id));
        const char* text = nullptr;
        size_t length = 0;
        ASSERT_TRUE(LoadBuiltInHex(ctx, row.id, text, length));
        const std::string s(text, length);
        EXPECT_EQ(s.size(), row.size);
        const Parsed p = ParseStrict(s);
        EXPECT_EQ(p.lines, row.lines);
        EXPECT_TRUE(p.allCrLf);
        EXPECT_TRUE(p.wellFormed);
        // An ASSERT, since the code below indexes the first record and relies on one record per
        // line.
        ASSERT_EQ(p.records.size(), row.lines);

        size_t first = 0;
        if (row.addressLineFirst) {
            // An extended address of 0 leaves the offsets of the data records as their full
            // addresses, which is why they can be compared with the number of bytes collected so
            // far.
            const Record& ela = p.records[0];
            EXPECT_TRUE(ela.type == 4 && ela.count == 2 &&
                        ela.data == std::vector<uint8_t>({0, 0}));
            first = 1;
        }
        unsigned full16 = 0, shortCount = 0, shortBytes = 0;
        std::vector<uint8_t> data;
        size_t i = first;
        // Stops at the first record that is not data. The rest goes into closing, so a data record
        // after that point would appear there as type 0 and fail the comparison.
        for (; i < p.records.size() && p.records[i].type == 0; ++i) {
            const Record& r = p.records[i];
            EXPECT_EQ(r.address, data.size()) << "record " << i;  // contiguous from 0
            if (r.count == 16) {
                ++full16;
            } else {
                // Counts any length other than 16 and remembers the latest one. That is enough
                // because the table allows at most one such record.
                ++shortCount;
                shortBytes = r.count;
            }
            data.insert(data.end(), r.data.begin(), r.data.end());
        }
        EXPECT_EQ(full16, row.full16);
        EXPECT_EQ(shortCount, row.shortCount);
        EXPECT_EQ(shortBytes, row.shortBytes);
        EXPECT_EQ(data.size(), row.dataBytes);
        std::vector<unsigned> closing;
        for (; i < p.records.size(); ++i) closing.push_back(p.records[i].type);
        EXPECT_EQ(closing, row.closingTypes);
        for (const Record& r : p.records) EXPECT_TRUE(r.checksumOk);

        HexImage image;
        ASSERT_TRUE(ReadHexImage(ctx, "rc", row.id, image));
        EXPECT_EQ(image.dataTotalLen, row.loaderYield);
        // The capacity follows from the text and not from the data: half its characters, rounded
        // down. For image 213 that is 79161 / 2 = 39580, more than the 28128 bytes it yields.
        EXPECT_EQ(image.capacity, row.size / 2);
        // Without an address line first, the first data record is the skipped line 0.
        const size_t lost = data.size() - static_cast<size_t>(row.loaderYield);
        EXPECT_EQ(lost, row.addressLineFirst ? 0u : 16u);
        // The form of std::equal with both ends also compares the lengths, so surplus bytes at the
        // end of the image fail as well.
        EXPECT_TRUE(
            std::equal(image.bytes.begin(), image.bytes.end(), data.begin() + lost, data.end()));
    }
    EXPECT_TRUE(window.notices.empty());
}

TEST_F(BuiltInHexTest, TheRoutesNameImagesThatSuitThem) {
    const char* text = nullptr;
    size_t length = 0;
    // Only data records must have 16 bytes. The address line and the closing records have lengths
    // of their own.
    for (int id : kSixteenByteRecordHexIds) {
        ASSERT_TRUE(LoadBuiltInHex(ctx, id, text, length));
        for (const Record& r : ParseStrict(std::string(text, length)).records)
            if (r.type == 0) {
                EXPECT_EQ(r.count, 16u) << "image " << id;
            }
    }
    HexImage image;
    ASSERT_TRUE(ReadHexImage(ctx, "rc", kLoaderPathHexId, image));
    // 28128 is the yield of image 213 in the table, and of no other row.
    EXPECT_EQ(image.dataTotalLen, 28128);
}

TEST_F(BuiltInHexTest, AnUnknownIdIsTracedAndShownOnce) {
    // The trace must be open before the read, because the log text is checked afterwards.
    ctx.trace.Open();
    HexImage image;
    // 214 is not among the ids of the table. The failed read must leave the image empty, write the
    // lookup's error to the trace and show a single notice.
    EXPECT_FALSE(ReadHexImage(ctx, "rc", 214, image));
    EXPECT_TRUE(image.bytes.empty());
    EXPECT_NE(LogText().find("hRes = FindResource(), GetLastError(): 0x716 \r\n"),
              std::string::npos)
        << LogText();
    // An ASSERT, since notices[0] is read next.
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].title, "ERROR");
    EXPECT_EQ(window.notices[0].text, "Resource (.HEX) FAIL !!! ");
    EXPECT_EQ(window.notices[0].icon, NoticeIcon::Error);
}

// Cross-checks: for well-formed texts that start with their address line, our image is exactly
// what objcopy and srec_cat make of them.
bool Installed(const char* tool) {
    // Asks the shell, whose "command -v" exits with 0 when it finds the tool. The redirections
    // keep the test output quiet.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Collects the built-in texts and four generated ones. The generated part is the same in each run,
// as its shapes come from a fixed seed.
std::vector<std::string> CrossCheckTexts(Context& ctx) {
    std::vector<std::string> texts;
    for (int id : kBuiltInHexIds) {
        if (id == 287) continue;  // no address line first: our reading drops its first record
        const char* text = nullptr;
        size_t length = 0;
        if (LoadBuiltInHex(ctx, id, text, length)) texts.emplace_back(text, length);
    }
    const std::vector<uint8_t> shapes = PseudoRandomBytes(2024, 12);
    // Three of the 12 bytes make one shape: the number of full records, the length of the last
    // one, and whether there is a start address.
    for (size_t k = 0; k < shapes.size(); k += 3) {
        HexTextShape s;
        // At most 255 * 3 = 765 full records, or 12240 bytes, so the data stay well within one 64
        // KiB range of offsets.
        s.fullRecords = shapes[k] * 3u;
        s.lastRecordBytes = shapes[k + 1] % 16;
        s.startAddress = shapes[k + 2] & 1;
        s.seed = k;
        texts.push_back(MakeHexText(s));
    }
    return texts;
}

// The command must read in.hex and write out.bin in the current directory; those names are fixed
// here. GTEST_SKIP returns from this function only, so a test that calls it should do nothing
// afterwards that needs the tool.
void CrossCheck(Context& ctx, const char* tool, const std::string& command) {
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed; nothing to compare with";
    for (const std::string& text : CrossCheckTexts(ctx)) {
        WriteFile("in.hex", text);
        // Removes the image of the previous text, so that a tool that wrote nothing could not pass
        // with an old result.
        std::filesystem::remove("out.bin");
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        HexImage image;
        ASSERT_TRUE(ReadHexFile(ctx, "in.hex", image));
        const std::string theirs = ReadFile("out.bin");
        EXPECT_EQ(std::string(image.bytes.begin(), image.bytes.end()), theirs)
            << "text of " << text.size() << " bytes";
    }
}

using HexCrossCheck = CoreFixture;

TEST_F(HexCrossCheck, ObjcopyMakesTheSameImage) {
    CrossCheck(ctx, "objcopy", "objcopy -I ihex -O binary in.hex out.bin");
}

TEST_F(HexCrossCheck, SrecCatMakesTheSameImage) {
    CrossCheck(ctx, "srec_cat", "srec_cat in.hex -intel -o out.bin -binary");
}

// --inspect, with notices going to a console as they do without a window.
class InspectTest : public CoreFixture {
  protected:
    // Temporary streams stand in for standard output and standard error, so a test can read back
    // what RunInspect printed.
    void SetUp() override {
        CoreFixture::SetUp();
        out = std::tmpfile();
        err = std::tmpfile();
    }
    void TearDown() override {
        std::fclose(out);
        std::fclose(err);
        CoreFixture::TearDown();
    }
    // Returns what was written since the start of the stream, taking the current position as its
    // length. Reading moves the position back to the same place, so a second call gives the same
    // text, as the failure messages need. After a rewind, only newer output counts; an older,
    // longer text left behind it is not read.
    static std::string Text(std::FILE* f) {
        std::string s(static_cast<size_t>(std::ftell(f)), '\0');
        std::rewind(f);
        s.resize(std::fread(s.data(), 1, s.size(), f));
        return s;
    }
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
};

// The shape gives 300 * 16 + 5 = 4805 bytes. MakeHexText also hands back the plain data, from
// which the expected sum and the written image are checked without reading the HEX text again.
TEST_F(InspectTest, PrintsLengthAndSumAndWritesTheImage) {
    HexTextShape shape;
    shape.fullRecords = 300;
    shape.lastRecordBytes = 5;
    shape.seed = 7;
    std::vector<uint8_t> data;
    WriteFile("fw.hex", MakeHexText(shape, &data));
    unsigned sum = 0;
    for (uint8_t b : data) sum += b;
    char expected[64];
    // The printed sum is the low 16 bits of the sum of all bytes, in four digits with leading
    // zeros.
    std::snprintf(expected, sizeof expected, "fw.hex: 4805 bytes, 16-bit sum 0x%04x\n",
                  sum & 0xFFFF);

    EXPECT_EQ(RunInspect("fw.hex", "fw.bin", out, err), 0);
    EXPECT_EQ(Text(out), std::string(expected) + "image written to fw.bin\n");
    EXPECT_EQ(Text(err), "");
    EXPECT_EQ(ReadFile("fw.bin"), std::string(data.begin(), data.end()));
    // No partial file may remain beside the finished image.
    EXPECT_FALSE(std::filesystem::exists("fw.bin.part"));
    EXPECT_TRUE(window.notices.empty());  // a console job's notices stay off the run's window
}

TEST_F(InspectTest, FailuresExitNonZeroWithTheirTextAndWriteNothing) {
    EXPECT_EQ(RunInspect("missing.hex", "x.bin", out, err), 1);
#ifdef _WIN32
    // The system's own words follow the name there.
    EXPECT_EQ(Text(err).rfind("ERROR (INSPECT): Fail to load \"missing.hex\": ", 0), 0u)
        << Text(err);
#else
    EXPECT_EQ(Text(err),
              "ERROR (INSPECT): Fail to load \"missing.hex\": No such file or directory\n");
#endif
    EXPECT_FALSE(std::filesystem::exists("x.bin"));

    // Starts the error stream over, so that Text returns the next message alone.
    std::rewind(err);
    std::filesystem::create_directory("folder.hex");
    EXPECT_EQ(RunInspect("folder.hex", "", out, err), 1);
    EXPECT_EQ(Text(err), "ERROR (INSPECT): Fail to load \"folder.hex\": Is a directory\n");
    // Must go before the last step, which expects fw.hex to be the only entry in the directory.
    std::filesystem::remove("folder.hex");

    std::rewind(err);
    WriteFile("fw.hex", MakeHexText(HexTextShape{true, 4, 0, true, 1}));
    // The input is good here and the output's directory does not exist, so the failure comes from
    // writing.
    EXPECT_EQ(RunInspect("fw.hex", "no/such/dir/fw.bin", out, err), 1);
    EXPECT_NE(Text(err).find("ERROR (INSPECT): cannot write \"no/such/dir/fw.bin\""),
              std::string::npos);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(workDir))
        left.push_back(e.path().filename().string());
    // Comparing the whole listing also catches a temporary file left under an unforeseen name.
    EXPECT_EQ(left, std::vector<std::string>{"fw.hex"});
}

// The second record announces 16 data bytes, which need 43 characters, but has 15. Taking off the
// 11 that every record has leaves 4, or 2 data bytes, as the message says. Both readings end with
// 0 bytes, and the exact text of both streams is compared, so their order matters too.
TEST_F(InspectTest, TheReadersStopReasonReachesTheTerminal) {
    WriteFile("fw.hex", ":020000040000FA\r\n:10000000000102\r\n");
    EXPECT_EQ(RunInspect("fw.hex", "", out, err), 1);
    EXPECT_EQ(Text(out),
              "fw.hex: 0 bytes, 16-bit sum 0x0000\n"
              "fw.hex: read by address: 0 bytes from 0x0, 16-bit sum 0x0000\n");
    EXPECT_EQ(Text(err),
              " ReadHexImage: line 2 holds 15 characters, too few for its 16 data bytes; reading "
              "stops there\n"
              "fw.hex: line 2: a short or long record: its byte count is 16, the line holds 2 data "
              "bytes\n"
              "fw.hex: no end-of-file record after line 2: the text may be cut short\n"
              "fw.hex: the loader path reads this file otherwise than its addresses and records "
              "say: publish no checksum for it; fix the file\n");
}

// A HEX text of records holding data, with the address line first and the end-of-file record.
std::string HexOf(const std::vector<std::vector<uint8_t>>& records) {
    std::string text;
    const uint8_t zero[2] = {0, 0};
    AppendHexRecord(text, 4, 0, zero, 2);
    uint16_t address = 0;
    for (const auto& r : records) {
        // The count is one byte in the format, so a record given here may hold at most 255 bytes.
        AppendHexRecord(text, 0, address, r.data(), static_cast<uint8_t>(r.size()));
        // Each record starts where the one before ended: after 16 bytes at 0 comes 0x10. The
        // offset is 16 bits wide and would wrap beyond 64 KiB, far more than the callers use.
        address = static_cast<uint16_t>(address + r.size());
    }
    AppendHexRecord(text, 1, 0, nullptr, 0);
    return text;
}

// Inputs that are no firmware text, outputs that would destroy it, and files the updater would
// not write: each ends in one clear line and exit 1, with nothing written and nothing waiting.
TEST_F(InspectTest, RefusesWhatTheUpdaterWouldRefuseAndNeverOverwritesItsInput) {
    const std::string good = MakeHexText(HexTextShape{true, 4, 0, true, 1});
    struct Case {
        const char* name;
        // Run by the loop below once the directory is empty, not when the table is built.
        std::function<void()> make;  // prepares fw.hex (and whatever output needs)
        std::string file, output;
        std::string err;  // what standard error holds (a part of it)
    };
    std::vector<Case> cases = {
        {"a file over 4 MiB",
         [&] {
             WriteFile("fw.hex", good);
             // One byte over the limit: 4 << 20 is 4194304, and the file grows to 4194305. The
             // text at its start is good, so only the size can cause the refusal.
             std::filesystem::resize_file("fw.hex", (4u << 20) + 1);
         },
         "fw.hex", "",
         "ERROR (INSPECT): Fail to load \"fw.hex\": it is larger than 4 MiB, more than any "
         "firmware text: name a HEX file\n"},
        {"the output is the input", [&] { WriteFile("fw.hex", good); }, "fw.hex", "./fw.hex",
         "ERROR (INSPECT): \"./fw.hex\" is the file being inspected: give --output another name "
         "(nothing was written)\n"},
        {"only an end-of-file record", [] { WriteFile("fw.hex", ":00000001FF\r\n"); }, "fw.hex",
         "out.bin",
         "fw.hex: holds no data for the loader: the updater refuses it, downloaded or given with "
         "--firmware; fix the file (no image written)\n"},
        {"a sum of 0x0000",
         [] {
             // 257 bytes 0xFF and one 0x01 add up to 0x10000.
             std::vector<std::vector<uint8_t>> records(16, std::vector<uint8_t>(16, 0xFF));
             records.push_back({0xFF, 0x01});
             WriteFile("fw.hex", HexOf(records));
         },
         "fw.hex", "out.bin",
         "fw.hex: its 16-bit sum is 0x0000, which a catalogue line cannot carry (0x0000 there "
         "means no checksum): the updater refuses it as a download, and writes it only with "
         "--firmware "
         "(no image written)\n"},
    };
#ifndef _WIN32
    // Devices, pipes and links: what a POSIX system gives every user.
    const std::vector<Case> posix = {
        {"a device", [] {}, "/dev/zero", "",
         "ERROR (INSPECT): Fail to load \"/dev/zero\": it is no regular file (a device, a pipe or "
         "a socket): name a HEX file\n"},
        {"a FIFO without a writer", [] { ASSERT_EQ(::mkfifo("fifo.hex", 0600), 0); }, "fifo.hex",
         "", "ERROR (INSPECT): Fail to load \"fifo.hex\": it is no regular file"},
        {"the output is a hard link to the input",
         [&] {
             WriteFile("fw.hex", good);
             // Both names lead to the same file, so comparing the paths as text would not reveal
             // that the output is the input.
             std::filesystem::create_hard_link("fw.hex", "same.bin");
         },
         "fw.hex", "same.bin", "ERROR (INSPECT): \"same.bin\" is the file being inspected"},
        {"the output is a symlink to the input",
         [&] {
             WriteFile("fw.hex", good);
             // Here the output's name is a link that leads to the input, so it has to be followed
             // to see that they are one file.
             std::filesystem::create_symlink("fw.hex", "same.bin");
         },
         "fw.hex", "same.bin", "ERROR (INSPECT): \"same.bin\" is the file being inspected"},
    };
    cases.insert(cases.end(), posix.begin(), posix.end());
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty directory, so no file of an earlier one can satisfy or
        // spoil its checks. Removing a symlink takes the link and not its target.
        for (const auto& e : std::filesystem::directory_iterator(workDir))
            std::filesystem::remove(e.path());
        c.make();
        // Only a regular file is read for the later comparison: /dev/zero has no end, and opening
        // a FIFO without a writer would wait. For those, before stays empty and the comparison is
        // skipped.
        const std::string before =
            std::filesystem::is_regular_file(c.file) ? ReadFile(c.file) : std::string();
        // Fresh streams for each case, used in place of the fixture's, so no rewinding is needed.
        std::FILE* o = std::tmpfile();
        std::FILE* e = std::tmpfile();
        // For the FIFO, returning at all is part of the check, since a plain blocking open would
        // hang the test here.
        EXPECT_EQ(RunInspect(c.file, c.output, o, e), 1);
        const std::string printed = Text(e);
        std::fclose(o);
        std::fclose(e);
        EXPECT_NE(printed.find(c.err), std::string::npos) << printed;
        if (!before.empty()) {
            EXPECT_EQ(ReadFile(c.file), before);
        }
        EXPECT_FALSE(std::filesystem::exists("out.bin"));
    }
}

// The loader writes the data records one after another from address 0: a file whose addresses
// say otherwise is refused, naming where its data start or break.
TEST_F(InspectTest, DataThatDoNotFollowEachOtherFromAddressZeroAreRefused) {
    // A record by its header only; the bytes come from the shared pattern below. Inside this test
    // it hides the Record used by ParseStrict.
    struct Record {
        uint8_t type;
        uint16_t address;
        uint8_t count;
    };
    struct Case {
        const char* name;
        std::vector<Record> records;  // after the extended address 0 on line 1, before the end
        const char* err;              // a part of standard error
    } cases[] = {
        {"data from 0x4000",
         {{0, 0x4000, 16}, {0, 0x4010, 16}, {0, 0x4020, 16}},
         "line 2: the data start at 0x4000, not at 0"},
        {"a gap",
         {{0, 0, 16}, {0, 0x20, 16}, {0, 0x30, 16}},
         "line 3: a gap: the record starts at 0x20, the one before ended at 0x10"},
        {"an overlap",
         {{0, 0, 16}, {0, 0x08, 16}, {0, 0x18, 16}},
         "line 3: out of order: the record starts at 0x8"},
        {"an extended address other than 0",
         {{0, 0, 16}, {0, 0x10, 16}, {0, 0x20, 16}, {4, 0, 2}, {0, 0, 16}},
         "line 5: the data break: an extended address 0x10000 after the data up to 0x30"},
        {"a record past 0xFFFF",
         {{0, 0, 16}, {0, 0x10, 16}, {0, 0xFFF8, 16}},
         "line 4: the data break: the record at offset 0xFFF8 runs past 0xFFFF"},
    };
    std::vector<uint8_t> data(16);
    // Gives 0x01, 0x12, 0x23 and so on up to 0xEF; the last value, 0x100, is cut to 0x00. One full
    // record adds up to 1800, so none of the texts has a 16-bit sum of 0, which would be a reason
    // of its own to refuse it.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x11 * i + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        const uint8_t zero[2] = {};
        AppendHexRecord(text, 4, 0, zero, 2);
        for (const Record& r : c.records) {
            // The upper half of an address, high byte first: 0x0001 stands for 0x10000, the
            // address named in the expected message.
            const uint8_t one[2] = {0, 1};
            AppendHexRecord(text, r.type, r.address, r.type == 4 ? one : data.data(), r.count);
        }
        AppendHexRecord(text, 1, 0, nullptr, 0);
        WriteFile("fw.hex", text);
        std::rewind(err);
        EXPECT_EQ(RunInspect("fw.hex", "out.bin", out, err), 1);
        // Only a part of the output is compared, with the file name before it, so other lines may
        // follow.
        EXPECT_NE(Text(err).find("fw.hex: " + std::string(c.err)), std::string::npos) << Text(err);
        EXPECT_FALSE(std::filesystem::exists("out.bin"));
        // The updater refuses it too, given with --firmware.
        std::string why;
        uint32_t sum = 0;
        // The reason given by UseLocalFirmware must contain the same words as the message of
        // --inspect, so a change of wording has to reach both.
        EXPECT_FALSE(UseLocalFirmware(ctx, Utf8FromPath(workDir / "fw.hex"), sum, why));
        EXPECT_NE(why.find(c.err), std::string::npos) << why;
    }
}

#ifndef _WIN32
// An output that exists and is no regular file is someone's: refused, and left as it was.
TEST_F(InspectTest, AnOutputThatIsNoRegularFileIsRefusedAndLeftAsItWas) {
    WriteFile("fw.hex", MakeHexText(HexTextShape{true, 4, 0, true, 1}));
    WriteFile("victim", "keep me");
    std::filesystem::create_symlink("victim", "sym.bin");
    // The target does not exist, so a check that follows links would report that nothing is there.
    // The refusal has to come from looking at the link itself.
    std::filesystem::create_symlink("nowhere", "dangling.bin");
    ASSERT_EQ(::mkfifo("fifo.bin", 0600), 0);
    std::filesystem::create_directory("folder.bin");
    for (const char* output : {"sym.bin", "dangling.bin", "fifo.bin", "/dev/null", "folder.bin"}) {
        SCOPED_TRACE(output);
        // symlink_status does not follow links. With status, sym.bin would be reported as a
        // regular file, and its replacement by a real one would go unnoticed.
        const auto before = std::filesystem::symlink_status(output).type();
        std::rewind(err);
        EXPECT_EQ(RunInspect("fw.hex", output, out, err), 1);
        EXPECT_NE(Text(err).find("ERROR (INSPECT): \"" + std::string(output) +
                                 "\" exists and is not a regular file"),
                  std::string::npos)
            << Text(err);
        EXPECT_EQ(std::filesystem::symlink_status(output).type(), before);
    }
    // The refused names must be unchanged, and so must the file behind the link.
    EXPECT_EQ(ReadFile("victim"), "keep me");
    EXPECT_EQ(std::filesystem::read_symlink("sym.bin"), "victim");
}

// A hard link at the output's name is replaced, never written through.
TEST_F(InspectTest, TheImageIsAFreshFileNeverWrittenThroughALink) {
    std::vector<uint8_t> data;
    HexTextShape shape;
    shape.fullRecords = 4;
    shape.seed = 3;
    WriteFile("fw.hex", MakeHexText(shape, &data));
    WriteFile("victim", "keep me");
    // Both names now share one file. Opening hard.bin and writing into it would change victim too,
    // so victim keeps its text only if the image is a new file that takes over the name.
    std::filesystem::create_hard_link("victim", "hard.bin");
    for (const char* output : {"hard.bin"}) {
        SCOPED_TRACE(output);
        // Unlike the outputs in the test before, a hard link is a regular file by its type, so
        // this run succeeds.
        EXPECT_EQ(RunInspect("fw.hex", output, out, err), 0);
        EXPECT_FALSE(std::filesystem::is_symlink(output));
        EXPECT_EQ(ReadFile(output), std::string(data.begin(), data.end()));
        EXPECT_EQ(ReadFile("victim"), "keep me");
    }
}
#endif

}  // namespace
}  // namespace mira::test
