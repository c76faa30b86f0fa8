// The station's progress: lines rewritten in place on a terminal, a line per event elsewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "base/file_open.h"
#include "station/station_view.h"

namespace mira::test {
namespace {

namespace fs = std::filesystem;

// The view writes to a file of its own, read back whole.
class StationViewTest : public ::testing::Test {
  protected:
    // The random name keeps test processes running at the same time off each other's files. The
    // file is opened for reading too, and in binary, so that "\r" and "\n" come back just as the
    // view wrote them.
    void SetUp() override {
        std::mt19937_64 random{std::random_device{}()};
        path_ = fs::temp_directory_path() / ("station-view-" + std::to_string(random()));
        out_ = OpenFile(Utf8FromPath(path_), "w+b");
        ASSERT_NE(out_, nullptr);
    }
    // The file is closed before it is removed, since some systems refuse to delete an open file.
    // The error code keeps a failed removal from throwing.
    void TearDown() override {
        if (out_) std::fclose(out_);
        std::error_code ec;
        fs::remove(path_, ec);
    }
    // Everything written since the last call.
    std::string Taken() {
        // Pushes out what is still buffered, so that the end position and the read below cover all
        // of the view's output.
        std::fflush(out_);
        const long end = std::ftell(out_);
        std::string text(static_cast<size_t>(end - read_), '\0');
        std::fseek(out_, read_, SEEK_SET);
        text.resize(std::fread(text.data(), 1, text.size(), out_));
        // Back to the end, so the view's next write appends. C also requires a repositioning
        // between a read and a write on the same stream.
        std::fseek(out_, end, SEEK_SET);
        read_ = end;
        return text;
    }

    fs::path path_;
    std::FILE* out_ = nullptr;
    // Offset up to which Taken() has already returned the text.
    long read_ = 0;
};

// A line appears when a port's stage or its tenth changes, with the percentage rounded down: 7
// stays in the tenth of 0, 12 prints 10 %, 19 adds nothing. The state is kept per port, so the
// line for 1-2 in between does not make 1-3 print again.
TEST_F(StationViewTest, WithoutATerminalALinePerStageAndPerTenth) {
    StationView view(out_, false);
    view.Update("1-2", "Switching the adapter to its update mode");
    view.Update("1-2", "Switching the adapter to its update mode");  // nothing new
    view.Update("1-3", "Writing firmware", 0);
    view.Update("1-3", "Writing firmware", 7);
    view.Update("1-3", "Writing firmware", 12);
    view.Update("1-2", "Writing firmware", 0);
    view.Update("1-3", "Writing firmware", 19);
    view.Update("1-3", "Writing firmware", 100);
    view.Update("1-3", "Checking");
    view.Finish("1-3", "passed in 12.3 s");
    view.Note("station: 1 unit, 1 passed, 0 failed");
    EXPECT_EQ(Taken(),
              "1-2: Switching the adapter to its update mode\n"
              "1-3: Writing firmware 0 %\n"
              "1-3: Writing firmware 10 %\n"
              "1-2: Writing firmware 0 %\n"
              "1-3: Writing firmware 100 %\n"
              "1-3: Checking\n"
              "1-3: passed in 12.3 s\n"
              "station: 1 unit, 1 passed, 0 failed\n");
}

TEST_F(StationViewTest, OnATerminalEachAdapterHasALineRewrittenInPlace) {
    StationView view(out_, true);
    view.Update("1-2", "Checking");
    EXPECT_EQ(Taken(), "\r1-2  Checking\033[K\n\033[J");
    // A second adapter: back over the one line, both drawn, ports aligned.
    view.Update("1-10", "Writing firmware", 45);
    // One live line was drawn, so the cursor goes up one. The port column widens to the four
    // characters of 1-10, and 45 % fills 9 of the bar's 20 places.
    EXPECT_EQ(Taken(),
              "\033[1A"
              "\r1-2   Checking\033[K\n"
              "\r1-10  Writing firmware [#########           ]  45 %\033[K\n"
              "\033[J");
    view.Update("1-10", "Writing firmware", 45);  // nothing changed: nothing drawn
    EXPECT_EQ(Taken(), "");
    // A finished unit's line stays above; the ones in flight are drawn below it.
    view.Finish("1-2", "failed: no reply to packet 0x0011 within 5 s");
    // Up over both live lines; the finished line takes the first row and only 1-10 is drawn again
    // as live.
    EXPECT_EQ(Taken(),
              "\033[2A"
              "\r1-2: failed: no reply to packet 0x0011 within 5 s\033[K\n"
              "\r1-10  Writing firmware [#########           ]  45 %\033[K\n"
              "\033[J");
    view.Finish("1-10", "passed in 9.9 s");
    view.Note("station: 2 units, 1 passed, 1 failed");
    // The note has no move upwards, as no live line is left by then.
    EXPECT_EQ(Taken(),
              "\033[1A\r1-10: passed in 9.9 s\033[K\n\033[J"
              "\rstation: 2 units, 1 passed, 1 failed\033[K\n\033[J");
}

TEST_F(StationViewTest, ALiveLineNeverReachesTheTerminalsWidth) {
    // Port 10 + gap 2 + text 11 = 23 columns, one short of 24. A line that wrapped would take two
    // rows, and the next move up would land too low.
    StationView view(out_, true, 24);
    view.Update("mira-sim-1", "Switching the adapter to its update mode");
    EXPECT_EQ(Taken(), "\rmira-sim-1  Switching t\033[K\n\033[J");
    // Whole lines are never cut: a cause is read in full.
    view.Finish("mira-sim-1", "failed: the adapter did not come back in its loader");
    EXPECT_EQ(Taken(),
              "\033[1A\rmira-sim-1: failed: the adapter did not come back in its loader\033[K\n"
              "\033[J");
}

// The limit counts characters, not bytes: four columns of "José M" keep five bytes, and two arrows
// keep six. Where a character does not fit, all its bytes go.
TEST(StationView, CutToColumnsKeepsCharactersWhole) {
    EXPECT_EQ(CutToColumns("abcdef", 4), "abcd");
    EXPECT_EQ(CutToColumns("abc", 4), "abc");
    EXPECT_EQ(CutToColumns("abcd", 4), "abcd");
    EXPECT_EQ(CutToColumns("Jos\xc3\xa9 M", 4), "Jos\xc3\xa9");
    EXPECT_EQ(CutToColumns("Jos\xc3\xa9", 3), "Jos");
    EXPECT_EQ(CutToColumns("\xe2\x86\x92\xe2\x86\x92\xe2\x86\x92", 2), "\xe2\x86\x92\xe2\x86\x92");
    EXPECT_EQ(CutToColumns("", 0), "");
}

}  // namespace
}  // namespace mira::test
