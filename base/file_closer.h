// std::unique_ptr<std::FILE, FileCloser>: a C file closed when its owner goes.
#pragma once

#include <cstdio>

namespace mira {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace mira
