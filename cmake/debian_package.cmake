# The Debian package: `cpack -G DEB` (or just `cpack`) in a build folder makes
# mira-updater_<version>_<arch>.deb there from what `cmake --install` installs, under /usr, plus
# the package's own files (copyright, maintainer scripts). Depends: the packages of the shared
# libraries the program links (dpkg-shlibdeps, from dpkg-dev), and what Qt loads at run time.
include(GNUInstallDirs)

set(MIRA_PACKAGE_MAINTAINER "Ostrevan <firmware@ostrevan.example>" CACHE STRING
    "The Debian package's Maintainer field")

# /usr/share/doc/<package>: Debian's copyright and changelog, and the README (gzip -9n, as the
# manual page, for files over 4 KiB there).
set(changelog ${CMAKE_BINARY_DIR}/debian/changelog)
set(readme ${CMAKE_BINARY_DIR}/debian/README.md)
configure_file(${CMAKE_SOURCE_DIR}/res/debian/changelog.in ${changelog} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/README.md ${readme} COPYONLY)
foreach(doc ${changelog} ${readme})
    add_custom_command(OUTPUT ${doc}.gz
        COMMAND ${MIRA_GZIP} -9nkf ${doc}
        DEPENDS ${doc}
        COMMENT "Compressing the package's ${doc}" VERBATIM)
endforeach()
add_custom_target(mira_deb_docs ALL DEPENDS ${changelog}.gz ${readme}.gz)
install(FILES ${CMAKE_SOURCE_DIR}/res/debian/copyright ${changelog}.gz ${readme}.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mira-updater)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mira-updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Ostrevan)
set(CPACK_PACKAGE_CONTACT ${MIRA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for MIRA USB game-controller adapters")
# The long description, lines under 80 characters as Debian shows them.
set(CPACK_PACKAGE_DESCRIPTION [=[
Puts new firmware on a MIRA USB game-controller adapter: hold the adapter's
button while plugging it in and press START, and the updater fetches the
current firmware from the firmware server, writes it, restarts the adapter
and says whether it worked. Without a window, mira-updater --command
update-all runs the same update from a terminal.

The package holds the program, its desktop entry, its manual page, a
commented settings file (/etc/mira-updater.conf) and the udev rule that
lets the logged-in user open the adapter.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Directories as Debian has them whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MIRA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt, not linked: the window's platform plugin (xcb), and the metric twin of
# the Arial the pages are laid out for. dpkg-shlibdeps adds the linked libraries to these.
# libcrypto (libssl3) is loaded when a catalogue's signature is first checked, not linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2, libssl3 (>= 3.0.0)")
# libpq (libpq5) is loaded only by a station given --record, to write its record into PostgreSQL.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libpq5")
# The window under a Wayland session (QT_QPA_PLATFORM=wayland) needs Qt's Wayland plugin; X11
# and XWayland need none.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MIRA_HOMEPAGE})
# conffiles: /etc/mira-updater.conf (res/CMakeLists.txt), kept as the administrator edits it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/res/debian/postinst
    ${CMAKE_SOURCE_DIR}/res/debian/postrm ${CMAKE_SOURCE_DIR}/res/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian_package_check.cmake)

include(CPack)
