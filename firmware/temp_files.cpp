#include "firmware/temp_files.h"

#include <cstdio>

namespace mira {

void DeleteTempFiles() {
    for (const char* name : TEMP_FILES) std::remove(name);
}

}  // namespace mira
