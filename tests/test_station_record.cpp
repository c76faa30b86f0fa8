// station.csv: its lines, its quoting and times, and how an existing file is taken or refused.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_open.h"
#include "station/station_record.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

// The exact bytes a new record begins with. The tests also write it themselves to set up a record
// that already exists.
const std::string kHeaderLine = std::string(kStationCsvHeader) + "\n";

// A fresh folder named José (a name the narrow calls mangle on Windows), removed afterwards.
class StationRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A random 64-bit number in the name keeps test processes running side by side out of each
        // other's folders.
        std::mt19937_64 random{std::random_device{}()};
        base_ = fs::temp_directory_path() / ("station-" + std::to_string(random()));
        // The accented letter is spelled as its two UTF-8 bytes and goes through PathFromUtf8, so
        // the name does not depend on the source encoding or on the system's narrow code page.
        folder_ = base_ / PathFromUtf8("Jos\xc3\xa9");
        fs::create_directories(folder_);
        // The path is only named, not created: each test decides whether a file, a folder or
        // nothing is there when the record is opened.
        csv_ = folder_ / "station.csv";
    }
    void TearDown() override {
        std::error_code ec;
        // Removing base_ takes folder_ with it. The error code keeps a failed removal from
        // throwing out of the teardown.
        fs::remove_all(base_, ec);
    }
    std::string Folder() const { return Utf8FromPath(folder_); }
    std::string Read(const fs::path& p) const {
        // Binary, as in Write, so that line ends are compared as the bytes on disk; text mode on
        // Windows would turn "\r\n" into "\n". A file that cannot be opened reads as an empty
        // string.
        std::ifstream in(p, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void Write(const fs::path& p, const std::string& bytes) const {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the test goes on to open the record.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(Utf8FromPath(entry.path().filename()));
        return names;
    }

    fs::path base_, folder_, csv_;
};

// The unit the other tests vary. Its two sums agree, and every column but cause and mark has a
// value, so a field that is dropped or moved shows up in the line.
StationUnitRecord Passed() {
    StationUnitRecord u;
    u.start = 1797365403;  // 2026-12-15 20:10:03 UTC
    u.startUtcOffsetS = 3600;
    u.durationMs = 12345;
    u.port = "1-2.3";
    u.firmwareVersion = "v2.31";
    u.firmwareSum = 0x0749;
    u.reportedKnown = true;
    u.reportedSum = 0x0749;
    u.passed = true;
    u.station = "line-4";
    u.unitId = "A1";
    u.serial = "SN 1";
    u.adapterBefore = "MIRA QXA210W v2.05";
    return u;
}

StationUnitRecord Failed(const std::string& cause) {
    // Starting from the passed unit leaves only the port, the reported sum and the outcome
    // different; both units share their start, station and serial.
    StationUnitRecord u = Passed();
    u.port = "1-2.4";
    u.reportedSum = 0x1234;
    u.passed = false;
    u.cause = cause;
    return u;
}

// An independent reading of CSV text (quoted fields may hold commas, quotes and line feeds).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // Begins with one row holding one empty field, so there is a field to add to from the first
    // character on.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one, and the extra step skips its second
            // half; a single quote closes the quoted part. Thus "a""b" in quotes reads as a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                rows.back().back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                rows.back().back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\n') {
            // A line feed outside quotes opens the next row at once, even when no more text
            // follows.
            rows.emplace_back(1);
        } else {
            rows.back().back() += c;
        }
    }
    // Drops the empty row that a final line feed leaves behind: "a\n" gives one row. Text without
    // a final line feed keeps its last row, and empty text gives none.
    if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
    return rows;
}

TEST(StationCsv, IsoLocalTimeCarriesTheOffset) {
    // The offset is rounded to whole minutes and then used for both the clock and the suffix, so
    // the two still add up to the same instant. 561 s is 9.35 minutes, giving 00:09:00+00:09; -90
    // s is -1.5 minutes, giving 23:58:00-00:02; -1 s rounds to no offset at all.
    struct Case {
        std::time_t t;
        int offset;
        const char* text;
    } cases[] = {
        {0, 0, "1970-01-01T00:00:00+00:00"},
        {1797365403, 3600, "2026-12-15T21:10:03+01:00"},
        {1797365403, -5 * 3600, "2026-12-15T15:10:03-05:00"},
        {1797365403, 5 * 3600 + 1800, "2026-12-16T01:40:03+05:30"},  // the next day there
        {1709249400, 3600, "2024-03-01T00:30:00+01:00"},             // past a leap day
        {1709249400, -3600, "2024-02-29T22:30:00-01:00"},
        {946684800, -1, "2000-01-01T00:00:00+00:00"},  // whole minutes of offset
        {0, 561, "1970-01-01T00:09:00+00:09"},         // a local mean time's 9 min 21 s
        {0, -90, "1969-12-31T23:58:00-00:02"},
        {946684799, 0, "1999-12-31T23:59:59+00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsoLocalTime(c.t, c.offset), c.text) << c.t << " " << c.offset;
}

TEST(StationCsv, LocalOffsetAgreesWithTheSystemsLocalTime) {
    // A December time, a June time and the present, so a zone with summer time is tried on both
    // sides of the change.
    for (std::time_t t : {std::time_t{1797365403}, std::time_t{1782000000}, std::time(nullptr)}) {
        std::tm local{};
#ifdef _WIN32
        // The Microsoft function takes the result first and the time second, the reverse of the
        // POSIX one.
        localtime_s(&local, &t);
#else
        localtime_r(&t, &local);
#endif
        char expected[32];
        std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S", &local);
        // The first 19 characters are the date and time without the offset, the part strftime
        // wrote. A wrong LocalUtcOffset would shift them away from the system's own conversion.
        EXPECT_EQ(IsoLocalTime(t, LocalUtcOffset(t)).substr(0, 19), expected) << t;
    }
}

#ifndef _WIN32
TEST(StationCsv, LocalOffsetFollowsSummerTime) {
    const char* old = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards old is only
    // tested for null, to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    // POSIX counts offsets westward, so CET-1 means one hour ahead of UTC. Summer time runs from
    // the last Sunday of March to the last Sunday of October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // Needed after the change because localtime_r is not required to look at TZ again by itself.
    tzset();
    // These checks do not end the test when they fail, so the zone is still put back below for the
    // tests that follow in this process.
    EXPECT_EQ(LocalUtcOffset(1797365403), 3600);  // December
    EXPECT_EQ(LocalUtcOffset(1782000000), 7200);  // June
    EXPECT_EQ(IsoLocalTime(1782000000, LocalUtcOffset(1782000000)), "2026-06-21T02:00:00+02:00");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
#endif

TEST(StationCsv, FieldsAreQuotedOnlyWhenTheyMustBe) {
    // A comma, a quote or a line feed calls for quotes, and a quote inside is doubled, so a lone
    // quote becomes four. Other control bytes become \x and two hex digits, which need no quotes:
    // a carriage return is written as \x0d.
    struct Case {
        const char* text;
        const char* field;
    } cases[] = {
        {"", ""},
        {"1-2.3", "1-2.3"},
        {"no reply, reconnect", "\"no reply, reconnect\""},
        {"the \"loader\" left", "\"the \"\"loader\"\" left\""},
        {"two\nlines", "\"two\nlines\""},
        // A control character from outside (the index, a server) is shown, never obeyed; a
        // carriage return too, which would hide what came before it on a terminal.
        {"cr\rhere", "cr\\x0dhere"},
        {"v2.31\x1b[2J\x9b", "v2.31\\x1b[2J\\x9b"},
        {"\"", "\"\"\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

TEST(StationCsv, LinesOfAPassAndOfAFailure) {
    EXPECT_EQ(StationCsvLine(Passed()),
              "2026-12-15T21:10:03+01:00,12.3,1-2.3,v2.31,0x0749,0x0749,passed,,line-4,A1,SN 1,"
              "MIRA QXA210W v2.05,");

    StationUnitRecord pass = Passed();
    pass.cause = "left over from an earlier step";  // a pass never has a cause
    EXPECT_EQ(StationCsvLine(pass), StationCsvLine(Passed()));

    StationUnitRecord early = Failed(
        "no reply to packet 0x0011 within 5 s: reconnect the adapter holding its button, then "
        "press START again");
    // The flag decides, not the number: reportedSum still holds 0x1234 from Failed, yet its field
    // must be empty.
    early.reportedKnown = false;
    early.durationMs = 5049;
    // With no mark either, the line ends in two empty fields, which keep their commas so that the
    // number of columns stays the same.
    early.adapterBefore.clear();
    early.mark = "rework";  // only a pass has a mark
    EXPECT_EQ(StationCsvLine(early),
              "2026-12-15T21:10:03+01:00,5.0,1-2.4,v2.31,0x0749,,failed,"
              "\"no reply to packet 0x0011 within 5 s: reconnect the adapter holding its button, "
              "then press START again\",line-4,A1,SN 1,,");

    // Cut off: nothing after its start is known, however much of the run was recorded.
    StationUnitRecord cut = Failed("left over");
    // Interruption outranks the rest of the record: the duration and the reported sum are left
    // empty although both are set, and the fixed cause replaces "left over". What was known before
    // the run, such as the adapter's earlier version, is kept.
    cut.interrupted = true;
    EXPECT_EQ(StationCsvLine(cut), "2026-12-15T21:10:03+01:00,,1-2.4,v2.31,0x0749,,interrupted," +
                                       CsvField(kInterruptedCause) +
                                       ",line-4,A1,SN 1,MIRA QXA210W v2.05,");
}

TEST(StationCsv, RowsAreReadBackAsTheyWereWritten) {
    const std::vector<std::string> fields = {"a,b", "say \"hi\"", "two\nlines", "", "cr\rhere"};
    // Three endings in one text: a carriage return with line feed, a line feed alone, and a last
    // row with no line end.
    const std::string text = CsvLine(fields) + "\r\n" + CsvLine({"x"}) + "\nlast,cut";
    // ParseCsv would keep a carriage return as part of the field, so it is given the same rows
    // with plain line feeds.
    EXPECT_EQ(ReadCsvRows(text), ParseCsv(CsvLine(fields) + "\n" + CsvLine({"x"}) + "\nlast,cut"));
    const auto rows = ReadCsvRows(text);
    ASSERT_EQ(rows.size(), 3u);
    // A carriage return is shown, never written raw: it would hide a field on a terminal.
    std::vector<std::string> shown = fields;
    shown.back() = "cr\\x0dhere";
    EXPECT_EQ(rows[0], shown);
    EXPECT_EQ(rows[2], (std::vector<std::string>{"last", "cut"}));
}

TEST(StationCsv, DurationRoundsToATenth) {
    // Halves round up, so 49 ms gives 0.0 and 50 ms gives 0.1. The tenths carry into the seconds,
    // 59960 ms becoming 60.0, and long runs stay in seconds.
    struct Case {
        uint64_t ms;
        const char* text;
    } cases[] = {{0, "0.0"},      {49, "0.0"},     {50, "0.1"},        {12349, "12.3"},
                 {12350, "12.4"}, {59960, "60.0"}, {3600000, "3600.0"}};
    for (const Case& c : cases) {
        StationUnitRecord u = Passed();
        u.durationMs = c.ms;
        EXPECT_EQ(ParseCsv(StationCsvLine(u))[0][1], c.text) << c.ms;
    }
}

TEST_F(StationRecordTest, ANewRecordStartsWithTheHeaderAndTakesEachUnitAsItFinishes) {
    StationRecord record;
    std::string error;
    ASSERT_TRUE(record.Open(Folder(), error)) << error;
    // Opening alone must write the header; no unit has been appended yet.
    EXPECT_EQ(Read(csv_), kHeaderLine);                                 // on disk before any unit
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"station.csv"});  // nothing left aside

    // Holds a quote, a comma and a line feed, each of which calls for quoting. The file then has
    // four physical lines but must still parse as three rows.
    const std::string cause = "the adapter said \"0x1234\", not 0x0749,\nso the image is wrong";
    ASSERT_TRUE(record.Append(Passed(), error)) << error;
    ASSERT_TRUE(record.Append(Failed(cause), error)) << error;
    // Flushed: another reader sees both lines while the record is still open.
    const auto rows = ParseCsv(Read(csv_));
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) EXPECT_EQ(row.size(), kStationColumns);
    // Counting from 0, the columns checked here are 2 for the port, 5 for the reported sum, 6 for
    // the outcome, 7 for the cause, 9 for the unit's id and 12 for the mark.
    EXPECT_EQ(rows[1][9], "A1");
    EXPECT_EQ(rows[1][12], "");
    EXPECT_EQ(rows[1][2], "1-2.3");
    EXPECT_EQ(rows[1][6], "passed");
    EXPECT_EQ(rows[1][7], "");
    EXPECT_EQ(rows[2][2], "1-2.4");
    EXPECT_EQ(rows[2][5], "0x1234");
    EXPECT_EQ(rows[2][6], "failed");
    EXPECT_EQ(rows[2][7], cause);
}

TEST_F(StationRecordTest, AnExistingRecordIsContinued) {
    const std::string earlier = kHeaderLine + StationCsvLine(Passed()) + "\n";
    Write(csv_, earlier);
    StationRecord record;
    std::string error;
    ASSERT_TRUE(record.Open(Folder(), error)) << error;
    ASSERT_TRUE(record.Append(Failed("cut"), error)) << error;
    // Comparing the whole file shows that the earlier bytes are untouched and that the header is
    // not written a second time.
    EXPECT_EQ(Read(csv_), earlier + StationCsvLine(Failed("cut")) + "\n");
}

TEST_F(StationRecordTest, ARecordWithTheOldHeaderIsContinuedWithItsOwnColumns) {
    for (const char* end : {"\n", "\r\n"}) {
        // A line in the old layout ends with the cause, left empty here for a pass, and has none
        // of the columns that follow it in the new layout.
        const std::string earlier = std::string(kStationCsvOldHeader) + end +
                                    "2026-12-15T21:10:03+01:00,12.3,1-2.3,v2.31,0x0749,0x0749," +
                                    "passed," + end;
        Write(csv_, earlier);
        StationRecord record;
        std::string error;
        ASSERT_TRUE(record.Open(Folder(), error)) << error;
        EXPECT_TRUE(record.OldColumns());
        ASSERT_TRUE(record.Append(Failed("cut, short"), error)) << error;
        // The added line also stops after the cause, so every row keeps the width of its header.
        // It ends in a plain line feed even where the earlier lines end in "\r\n".
        EXPECT_EQ(Read(csv_), earlier +
                                  "2026-12-15T21:10:03+01:00,12.3,1-2.4,v2.31,0x0749,0x1234,"
                                  "failed,\"cut, short\"\n");
    }
}

// Marks and a port's failures in a row, from the lines there at Open and those appended since.
TEST_F(StationRecordTest, MarksAndFailuresInARowFollowTheWholeRecord) {
    // Apart from id, port and outcome the units are alike, serial and start included. The mark
    // must therefore follow the unit's id: D counts as new although its serial has already passed.
    auto unit = [](const char* id, const char* port, const char* outcome) {
        StationUnitRecord u = Passed();
        u.unitId = id;
        u.port = port;
        u.passed = std::string(outcome) == "passed";
        u.interrupted = std::string(outcome) == "interrupted";
        u.cause = u.passed ? "" : "bad";
        return u;
    };
    // Opening must read this history back: A has passed, and B's failure on p1 comes after that
    // pass.
    Write(csv_, kHeaderLine + StationCsvLine(unit("A", "p1", "passed")) + "\n" +
                    StationCsvLine(unit("B", "p1", "failed")) + "\n");
    StationRecord record;
    std::string error;
    ASSERT_TRUE(record.Open(Folder(), error)) << error;
    // On p1, C's failure counts 1, the interrupted run leaves it at 1, the next failure makes it 2
    // and the pass returns it to 0. That pass is "rework" because C had failed before; the next is
    // "repeat" because C has now passed. Steps on p2 leave the count of p1 alone.
    struct Step {
        const char* id;
        const char* port;
        const char* outcome;
        const char* mark;         // what MarkFor says before it is appended
        size_t failuresInARowP1;  // after it
    } steps[] = {
        {"A", "p1", "passed", "repeat", 0},  // passed before, in the file
        {"B", "p2", "passed", "rework", 0},  // failed before, in the file
        {"C", "p1", "failed", "", 1},        // a failure has no mark
        {"C", "p1", "interrupted", "", 1},   // passed over
        {"C", "p1", "failed", "", 2},       {"C", "p1", "passed", "rework", 0},
        {"C", "p1", "passed", "repeat", 0}, {"D", "p1", "passed", "", 0},  // new
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.id) + " " + step.outcome);
        const StationUnitRecord u = unit(step.id, step.port, step.outcome);
        // Asked before appending, because the unit's own line would otherwise count as an earlier
        // run and turn a first pass into a repeat.
        EXPECT_EQ(record.MarkFor(u), step.mark);
        ASSERT_TRUE(record.Append(u, error)) << error;
        EXPECT_EQ(record.FailuresInARow("p1"), step.failuresInARowP1);
    }
    // A line is looked up by station, port and start time together, the time being the text
    // written in the file; another station with the same port and time is no match.
    EXPECT_TRUE(record.Holds("line-4", "p1", "2026-12-15T21:10:03+01:00"));
    EXPECT_FALSE(record.Holds("line-5", "p1", "2026-12-15T21:10:03+01:00"));
}

TEST_F(StationRecordTest, ALastLineCutShortLeavesTheNextRecordOnALineOfItsOwn) {
    const std::string cut = kHeaderLine + "2026-12-15T21:10:03+01:00,12.3,1-2";
    Write(csv_, cut);
    StationRecord record;
    std::string error;
    ASSERT_TRUE(record.Open(Folder(), error)) << error;
    ASSERT_TRUE(record.Append(Passed(), error)) << error;
    // The cut line is neither completed nor removed. It only gets a line feed, without which the
    // new record would run on from "1-2" and both would be lost.
    EXPECT_EQ(Read(csv_), cut + "\n" + StationCsvLine(Passed()) + "\n");
}

TEST_F(StationRecordTest, AHeaderSavedWithCrLfIsTheSameHeader) {
    const std::string crlf = std::string(kStationCsvHeader) + "\r\n";
    Write(csv_, crlf);
    StationRecord record;
    std::string error;
    ASSERT_TRUE(record.Open(Folder(), error)) << error;
    ASSERT_TRUE(record.Append(Passed(), error)) << error;
    // The header keeps its "\r\n" while the new line ends in a plain line feed, so a record may
    // hold both kinds of line end.
    EXPECT_EQ(Read(csv_), crlf + StationCsvLine(Passed()) + "\n");
}

TEST_F(StationRecordTest, AnotherFileOfTheNameIsNeitherOverwrittenNorAppendedTo) {
    const std::string header(kStationCsvHeader);
    const std::string others[] = {
        "",                                          // empty
        "serial,result\nA1,ok\n",                    // another table
        header.substr(0, header.size() - 1) + "\n",  // a column short
        header + ",operator\n",                      // a column more
        header,                                      // no line end: not whole
        "\xef\xbb\xbf" + header + "\n",              // a byte-order mark before it
    };
    for (const std::string& other : others) {
        // Opening the stream for writing empties the file, so nothing of the previous case is left
        // in it.
        Write(csv_, other);
        StationRecord record;
        std::string error;
        EXPECT_FALSE(record.Open(Folder(), error)) << other;
        // The message must name the file, say that it is left alone and point to the option for
        // choosing another folder, since the user has to settle this.
        EXPECT_NE(error.find(Utf8FromPath(csv_)), std::string::npos) << error;
        EXPECT_NE(error.find("left as it is"), std::string::npos) << error;
        EXPECT_NE(error.find("--work-dir"), std::string::npos) << error;
        std::string why;
        // A record that failed to open must refuse units as well. The file is compared after both
        // calls, so a write by either one would show.
        EXPECT_FALSE(record.Append(Passed(), why));
        EXPECT_EQ(Read(csv_), other);
    }
}

TEST_F(StationRecordTest, AFolderOfTheNameIsRefused) {
    fs::create_directory(csv_);
    StationRecord record;
    std::string error;
    EXPECT_FALSE(record.Open(Folder(), error));
    // A folder under the record's name has a message of its own, different from the one for a file
    // with other contents.
    EXPECT_NE(error.find("is not a file"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(csv_));
}

TEST_F(StationRecordTest, AMissingFolderSaysItCannotCreateTheRecord) {
    StationRecord record;
    std::string error;
    // Opening creates the record but not the folder it belongs in, so a missing folder is reported
    // as an error.
    EXPECT_FALSE(record.Open(Utf8FromPath(folder_ / "missing"), error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

}  // namespace
}  // namespace mira::test
