// mira-updater: the desktop program on Linux, and its headless commands. main builds the seams
// of this system; RunProgram does the rest. Qt, libcurl and hidapi live in modules loaded on
// demand, so --inspect, --command, --version and --help start without them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/qt/module_seams.h"
#include "app/run_program.h"
#include "backends/pg_record.h"
#include "base/steady_clock.h"

namespace {

namespace fs = std::filesystem;

void DebugToStderr(const char* text) {
    std::fputs(text, stderr);
}

// The program's shared files (the demo catalogue, the pages' pictures): ../share/mira-updater
// beside it, installed or in the build tree, which lays them out the same way (app/CMakeLists.txt).
fs::path SharedFiles(const fs::path& program) {
    return program.parent_path() / ".." / "share" / "mira-updater";
}

// The demo catalogue the program ships.
std::string DemoCatalogueAddress(const fs::path& program) {
    std::error_code ec;
    return "file://" + fs::weakly_canonical(SharedFiles(program) / "demo", ec).generic_string();
}

// The path the program was started by, symlinks kept (the edition is read from it, and the
// ZERivo restart starts the same path): argv[0] as given, or found on PATH when it has no "/".
fs::path StartedPath(const std::string& name) {
    std::error_code ec;
    if (name.find('/') == std::string::npos) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "";
        for (size_t start = 0; start <= dirs.size();) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
            if (!name.empty() && fs::is_regular_file(candidate, ec))
                return fs::absolute(candidate, ec);
            start = end + 1;
        }
        // Not found as started: the file the system runs.
        return fs::read_symlink("/proc/self/exe", ec);
    }
    return fs::absolute(name, ec);
}

// The folder whose meta/ holds the pages' pictures when the working folder has none.
std::string PictureFolder(const fs::path& program) {
    std::error_code ec;
    return fs::weakly_canonical(SharedFiles(program), ec).string();
}

mira::ProgramFiles Locate(const std::string& argv0) {
    std::error_code ec;
    const fs::path program = StartedPath(argv0);
    const fs::path installed = fs::weakly_canonical(program, ec);
    return {program.string(), installed.parent_path().string(), DemoCatalogueAddress(installed),
            PictureFolder(installed)};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string argv0 = argc > 0 && argv[0] ? argv[0] : "";
    const mira::CommandLine cl =
        mira::ParseCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    mira::SteadyClock clock;
    mira::ProgramSeams seams;
    seams.name = fs::path(argv0).filename().string();
    mira::QtWindowsOnDemand windows(seams.name, argc, argv);
    seams.locate = [&argv0] { return Locate(argv0); };
    seams.clock = &clock;
    seams.verboseOutput = DebugToStderr;
    seams.hid = [&seams] { return mira::LoadHidapiBus(seams.name); };
    seams.ftp = [](std::function<void()> pump) {
        mira::FtpBounds bounds;
        bounds.pump = std::move(pump);
        return std::make_unique<mira::CurlFtpOnDemand>(bounds);
    };
    seams.windows = &windows;
    seams.recordDatabase = [](const std::string& address, std::string& error) {
        return mira::OpenPostgresRecord(address, error);
    };
    return mira::RunProgram(cl, seams);
}
