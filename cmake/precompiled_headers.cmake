# Precompiled headers: the standard library headers the core's files use, compiled once for the
# whole core (every library below built with the same flags reuses the one header of
# mira_std_headers) instead of once per file, where parsing them took about half of a file's
# compile time. -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them: each file then shows
# what it fails to include itself.

set(MIRA_STD_HEADERS <algorithm> <array> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
    <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <random> <set>
    <sstream> <string> <string_view> <thread> <vector>)

# The libraries named share one precompiled header; they must be compiled with the same flags
# and definitions as a plain library of the core (a Qt one, a position-independent one or one with
# definitions of its own does not qualify; the compiler would refuse the header).
function(mira_share_std_headers)
    if(NOT TARGET mira_std_headers)
        add_library(mira_std_headers OBJECT ${CMAKE_SOURCE_DIR}/cmake/precompiled_headers.cpp)
        target_precompile_headers(mira_std_headers PRIVATE ${MIRA_STD_HEADERS})
    endif()
    foreach(target ${ARGN})
        target_precompile_headers(${target} REUSE_FROM mira_std_headers)
    endforeach()
endfunction()
