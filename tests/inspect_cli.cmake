# mira-updater --inspect runs before any window exists: it must work with no display at all (a
# matter of X11 and Wayland: the Windows build runs --inspect in command_cli's demo-checksum case).
if(TARGET mira-updater AND NOT WIN32)
    add_test(NAME inspect_cli_without_display
        COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            sh -c [=[
                "$0" --inspect "$1" | grep -qx '.*short_last_record.hex: 44 bytes, 16-bit sum 0x03b2' &&
                ! "$0" --inspect "$1.missing" 2>/dev/null &&
                "$0" --inspect "$1.missing" 2>&1 | grep -q '^ERROR (INSPECT): Fail to load'
            ]=] $<TARGET_FILE:mira-updater> ${CMAKE_CURRENT_SOURCE_DIR}/data/hex/short_last_record.hex)
endif()
