# A release build on Debian takes the hardening flags Debian builds its own packages with, from
# dpkg-buildflags (dpkg-dev): stack protector, _FORTIFY_SOURCE, format checks, read-only
# relocations and immediate binding (-z relro -z now). The optimisation and debug information
# stay the build type's (-O3, none), so dpkg's "-g -O2" is left out.
# MIRA_DEBIAN_BUILDFLAGS=OFF builds without them.
option(MIRA_DEBIAN_BUILDFLAGS "Release builds on Debian take dpkg-buildflags' hardening flags" ON)
if(WIN32 OR NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR NOT MIRA_DEBIAN_BUILDFLAGS OR
   MIRA_ENABLE_ASAN OR MIRA_ENABLE_TSAN OR MIRA_BUILD_FUZZ)
    return()
endif()
find_program(MIRA_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT MIRA_DPKG_BUILDFLAGS)
    message(WARNING "dpkg-buildflags is missing, so this release build is not hardened as "
        "Debian's packages are: install the Debian package dpkg-dev (scripts/install-deps does)")
    return()
endif()
set(mira_flags)
foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    # Run in the source tree, so that its file-prefix map names sources as the tree's own.
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            "DEB_CFLAGS_MAINT_STRIP=-g -O2" "DEB_CXXFLAGS_MAINT_STRIP=-g -O2"
            ${MIRA_DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
        OUTPUT_VARIABLE mira_flags_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${status})")
    endif()
endforeach()
string(APPEND CMAKE_C_FLAGS " ${mira_flags_CPPFLAGS} ${mira_flags_CFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${mira_flags_CPPFLAGS} ${mira_flags_CXXFLAGS}")
foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${mira_flags_LDFLAGS}")
endforeach()
message(STATUS "Hardened as Debian's packages: ${mira_flags_CPPFLAGS} ${mira_flags_CXXFLAGS} "
    "${mira_flags_LDFLAGS}")
