// A station whose record cannot be written takes no new unit, lets the units in flight finish,
// says why and ends with exit 1; one whose folders cannot be written does not start.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "base/file_open.h"
#include "station/station_units.h"
#include "tests/station_fixture.h"

namespace mira::test {
namespace {

constexpr uint64_t kComebackMs = UnitTracker::kUnpluggedAfterMs + 300;

// How a file or folder is made to refuse writes.
enum class Fault {
    None,
    FullRecord,   // station.csv's open file now writes to /dev/full
    FullJournal,  // the journal's open file now writes to /dev/full
    FullDisk,     // the working folder's disk (a small tmpfs) is filled up
    ReadOnly,     // the path is read-only (a read-only bind mount as root, else its mode)
    NotAFolder,   // the path is a file
};

class StationUnwritableTest : public StationTest {
  protected:
    void TearDown() override {
        station_.reset();
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        mounts_.clear();
        for (const fs::path& p : modes_) {
            std::error_code ec;
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
        }
        modes_.clear();
        StationTest::TearDown();
    }

    static bool Root() { return ::geteuid() == 0; }

    // The working folder on a tmpfs of its own of size bytes (as root only).
    bool WorkOnTmpfs(size_t size) {
        const std::string options = "size=" + std::to_string(size);
        if (::mount("tmpfs", workDir_.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
        mounts_.push_back(workDir_);
        fs::current_path(workDir_);  // into the mount
        return true;
    }

    // path refuses writes from now on.
    void MakeReadOnly(const fs::path& path) {
        if (Root()) {
            ASSERT_EQ(::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0) << path;
            mounts_.push_back(path);
            ASSERT_EQ(
                ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
                0)
                << path;
            if (path == workDir_) fs::current_path(workDir_);
        } else {
            fs::permissions(
                path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
            modes_.push_back(path);
        }
    }

    // The open file of path now writes to /dev/full: each write fails as on a full disk.
    static void WritesGoNowhere(const fs::path& path) {
        const fs::path target = fs::canonical(path);
        const int full = ::open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        int done = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(entry.path(), ec) != target) continue;
            ASSERT_GE(::dup2(full, std::stoi(entry.path().filename().string())), 0);
            ++done;
        }
        ::close(full);
        ASSERT_EQ(done, 1) << "the station holds " << done << " files open on " << path;
    }

    // Fills the working folder's disk: every later write to it fails.
    static void FillTheDisk() {
        std::FILE* filler = std::fopen("filler", "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, '\0');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }

    bool Noted(const std::string& part) const {
        return std::any_of(recorder_.notes.begin(), recorder_.notes.end(),
                           [&](const std::string& n) { return n.find(part) != std::string::npos; });
    }

    std::vector<fs::path> mounts_, modes_;
};

constexpr char kRecordTrouble[] = "the station's record cannot be written (cannot write ";

// Two units in flight when the record stops taking lines; each finished adapter comes back as a
// next unit, which is not taken.
TEST_F(StationUnwritableTest, ARecordThatStopsTakingLinesEndsTheStationAfterTheUnitsInFlight) {
    struct Case {
        const char* what;
        Fault fault;
        bool needsRoot;
        size_t csvLines;  // station.csv's lines after the run that are this run's
        bool logSays;     // log.htm can be read afterwards
    } cases[] = {
        {"station.csv on a full disk", Fault::FullRecord, false, 1, true},
        {"the journal on a full disk", Fault::FullJournal, false, 3, true},
        {"the working folder's disk full", Fault::FullDisk, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !Root()) {
            std::printf("[ SKIPPED  ] %s: only root can mount a small tmpfs\n", c.what);
            continue;
        }
        TearDown();
        SetUp();
        recorder_ = Recorder();
        clocks_.clear();
        if (c.fault == Fault::FullDisk) {
            ASSERT_TRUE(WorkOnTmpfs(1 << 20));
            // A file takes the disk's space a page at a time: a record that ends on a page's
            // end needs a new one for its next line.
            const std::string head = std::string(kStationCsvHeader) +
                                     "\n2026-12-15T21:10:03+01:00,1.0,old-1,v2.31,0x0749,,failed,";
            const std::string tail = ",line-4,OLD-1,,,\n";
            std::ofstream("station.csv", std::ios::binary)
                << head << std::string(4096 - head.size() - tail.size(), 'x') << tail;
            ASSERT_EQ(fs::file_size("station.csv"), 4096u);
        }
        Make(2, 6, "loader", [this](StationSetup& setup) {
            setup.unitFinished = [this](const std::string& port) {
                rack_->ComeBackLater(rack_->IndexOf(port), clock_, kComebackMs);
            };
        });
        std::string error;
        ASSERT_TRUE(station_->Start(error)) << error;
        ASSERT_TRUE(TickUntil([&] { return recorder_.stages.size() >= 2; }));
        if (c.fault == Fault::FullRecord) WritesGoNowhere("station.csv");
        if (c.fault == Fault::FullJournal) WritesGoNowhere("station.journal");
        if (c.fault == Fault::FullDisk) FillTheDisk();
        ASSERT_TRUE(RunToEnd());

        // The two in flight finished; the ones that came back were not taken.
        ASSERT_EQ(recorder_.finished.size(), 2u);
        for (const Finished& f : recorder_.finished) EXPECT_TRUE(f.passed) << f.text;
        EXPECT_EQ(station_->Tally().Passed(), 2u);
        EXPECT_EQ(station_->ExitCode(), 1);
        EXPECT_TRUE(Noted(kRecordTrouble));
        EXPECT_TRUE(
            Noted(c.csvLines == 1 ? ", 2 not recorded in station.csv" : "2 passed, 0 failed"));
        if (c.fault == Fault::FullDisk) fs::remove("filler");
        EXPECT_EQ(CsvLines().size() - (c.fault == Fault::FullDisk), c.csvLines);
        station_.reset();  // the log closed
        if (c.logSays) {
            const std::string log = ReadFile(workDir_ / "log.htm");
            EXPECT_NE(log.find(kRecordTrouble), std::string::npos);
            EXPECT_NE(log.find("station done, record not written"), std::string::npos);
        }
    }
}

TEST_F(StationUnwritableTest, AFolderThatCannotBeWrittenIsNamedAtTheStartAndNothingStarts) {
    struct Case {
        const char* what;
        Fault fault;
        const char* path;  // in the working folder
        bool needsRoot;
        const char* error;  // the start of what the station says
        const char* named;  // the place it names, in the working folder
    } cases[] = {
        {"station/ is a file", Fault::NotAFolder, "station", false, "cannot make the folder ",
         "station"},
        {"station/ is read-only", Fault::ReadOnly, "station", false,
         "cannot write the units' logs in ", "station"},
        {"station/'s disk is full", Fault::FullDisk, "station", true,
         "cannot write the units' logs in ", "station"},
        {"station.csv is read-only", Fault::ReadOnly, "station.csv", false, "cannot write ",
         "station.csv"},
        // The firmware is copied in before anything else: that says it first.
        {"the working folder is read-only", Fault::ReadOnly, ".", false,
         "The firmware file mira_v231.hex cannot be used: cannot be copied into the working "
         "folder",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !Root()) {
            std::printf("[ SKIPPED  ] %s: only root can mount a small tmpfs\n", c.what);
            continue;
        }
        TearDown();
        SetUp();
        recorder_ = Recorder();
        clocks_.clear();
        const fs::path path = std::string(c.path) == "." ? workDir_ : workDir_ / c.path;
        if (c.fault == Fault::NotAFolder) std::ofstream(path) << "mine\n";
        if (std::string(c.path) == "station" && c.fault != Fault::NotAFolder)
            fs::create_directory(path);
        if (std::string(c.path) == "station.csv") std::ofstream(path) << kStationCsvHeader << "\n";
        if (c.fault == Fault::ReadOnly) MakeReadOnly(path);
        if (c.fault == Fault::FullDisk) {
            const std::string options = "size=16k";
            ASSERT_EQ(::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()), 0);
            mounts_.push_back(path);
            fs::current_path(path);
            FillTheDisk();
            fs::current_path(workDir_);
        }
        Make(1, 1);
        std::string error;
        EXPECT_FALSE(station_->Start(error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        if (c.named) {
            // It names the place in full, and says what to do.
            EXPECT_NE(error.find(Utf8FromPath(workDir_ / c.named)), std::string::npos) << error;
            EXPECT_NE(error.find("--work-dir"), std::string::npos) << error;
            EXPECT_FALSE(fs::exists(workDir_ / "station.journal"));
        }
        for (int k = 0; k < 10; ++k) station_->Tick();
        EXPECT_TRUE(recorder_.stages.empty());
        EXPECT_TRUE(rack_->model(0).packets.empty());
        if (c.fault == Fault::NotAFolder) {
            EXPECT_EQ(ReadFile(path), "mine\n");
        }
    }
}

}  // namespace
}  // namespace mira::test
#endif
