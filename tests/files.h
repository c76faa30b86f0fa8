// Files for the tests and the benchmarks: reading and writing them whole, the working folder's
// downloads, a copy of the demo catalogue. No test framework here, so the benchmarks use it too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/own_files.h"

namespace mira::test {

// Reads a whole file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Whether text holds line as a whole line (its "\n" not counted).
inline bool HasLine(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l == line) return true;
    return false;
}

// The files in a working folder other than the updater's log and list of its own files: the
// downloads and anything left behind, sorted.
inline std::vector<std::string> WorkFiles(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name != "log.htm" && name != kOwnFilesList) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// n bytes of every value ("\r\n" and NUL included), the same on every call.
inline std::string RandomBytes(size_t n) {
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

#ifdef MIRA_SOURCE_DIR
// The demo catalogue's files in the source tree.
inline const char kDemoIndex[] = MIRA_SOURCE_DIR "/res/demo/quarnhex/upg.txt";
inline const char kDemoFirmware[] = MIRA_SOURCE_DIR "/res/demo/mira_v231.hex";

// A copy of the demo catalogue (its index and its firmware) in folder, laid out as the server
// has it; a test may change or sign the copy.
inline void CopyDemoCatalogue(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "quarnhex");
    std::filesystem::copy_file(kDemoIndex, folder / "quarnhex" / "upg.txt");
    std::filesystem::copy_file(kDemoFirmware, folder / "mira_v231.hex");
}
#endif

}  // namespace mira::test
