# Cross-building the Windows program with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix): a
# 64-bit Windows executable linked statically (libstdc++, libgcc, winpthread), so it needs no DLL
# beyond Windows's own. Programs built here run under Wine (scripts/wine-run) when the build or
# the tests need to run them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MIRA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MIRA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MIRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MIRA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MIRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
