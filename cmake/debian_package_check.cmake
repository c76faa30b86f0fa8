# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE). Without dpkg-shlibdeps
# CPack would make a .deb that lacks the libraries' packages in its Depends, and apt would install
# it on a system where the program cannot start: refuse instead.
if(CPACK_GENERATOR STREQUAL "DEB")
    find_program(MIRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(NOT MIRA_DPKG_SHLIBDEPS)
        message(FATAL_ERROR "dpkg-shlibdeps is missing, so the package's dependencies cannot be "
            "found: install the Debian package dpkg-dev (scripts/install-deps does), then run "
            "cpack again")
    endif()
endif()
