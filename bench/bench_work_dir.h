// A private working folder for a benchmark: log.htm and downloads land there, and it goes away.
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace mira {

struct BenchWorkDir {
    explicit BenchWorkDir(const std::string& name) {
        dir = std::filesystem::temp_directory_path() /
              ("mira-bench-" + name + "-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    ~BenchWorkDir() {
        std::filesystem::current_path(old);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir, old;
};

}  // namespace mira
