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

# A DISPLAY that names no display: one line and exit 2, as with no display at all (Qt's xcb
# platform would abort). Display 97 is one no test starts.
if(TARGET mira-updater AND NOT WIN32)
    add_test(NAME window_without_its_display
        COMMAND ${CMAKE_COMMAND} -E env --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            sh -c [=[
                for display in :97 :97.0 unix:97; do
                    DISPLAY=$display "$0" --simulate >out.txt 2>err.txt
                    code=$?
                    [ $code = 2 ] || { echo "DISPLAY=$display: exit code $code, not 2"; cat err.txt; exit 1; }
                    [ "$(wc -l <err.txt)" = 1 ] || { echo "DISPLAY=$display: not one line:"; cat err.txt; exit 1; }
                    grep -qx ".*: the display $display named by DISPLAY cannot be reached: use --command update-all, or set DISPLAY to a display that is there" err.txt ||
                        { echo "DISPLAY=$display: another text:"; cat err.txt; exit 1; }
                done
            ]=] $<TARGET_FILE:mira-updater>)
    set_tests_properties(window_without_its_display PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()

# The console jobs load neither Qt nor libcurl; the window's and the FTP client's modules load
# when a window opens or a server is contacted.
if(TARGET mira-updater-qt)
    add_test(NAME program_modules
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/program_modules.sh $<TARGET_FILE:mira-updater>
            ${CMAKE_SOURCE_DIR})
endif()
