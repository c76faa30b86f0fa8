# The Windows backends' own tests (tests/win), under Wine: WinINet against a real FTP server on
# loopback, which tests/win/run_with_ftp_server starts beside the program, and the HID bus on the
# system's own HID interfaces.
if(NOT WIN32)
    return()
endif()
file(GLOB MIRA_WIN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/win/test_*.cpp)
add_executable(mira_win_tests ${MIRA_WIN_TESTS} ${CMAKE_CURRENT_LIST_DIR}/fixture.cpp)
target_link_libraries(mira_win_tests PRIVATE mira_win mira_app mira_sim mira_ftp_server ws2_32
    GTest::gtest GTest::gtest_main)
mira_test_target(mira_win_tests)
target_compile_definitions(mira_win_tests PRIVATE ${MIRA_SOURCE_DIR_DEFINITION})
add_test(NAME mira_win_tests
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/win/run_with_ftp_server ${CMAKE_CROSSCOMPILING_EMULATOR}
        $<TARGET_FILE:mira_win_tests>)

# Names beyond ASCII (Latin-1 letters, CJK, a space, a long path) in the working folder,
# --firmware, --inspect --output and the program's own folder.
# One test per kind of name, so that they run side by side.
foreach(part plain latin cjk long)
    add_test(NAME windows_unicode_paths_${part}
        COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/win/unicode_paths.sh ${part}
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mira-updater> ${CMAKE_SOURCE_DIR}/res/demo)
    set_tests_properties(windows_unicode_paths_${part} PROPERTIES TIMEOUT 180)
endforeach()

# The console twin: a console program whose output and exit code a batch file gets in order.
add_test(NAME windows_console_twin
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/win/console_twin.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
        $<TARGET_FILE:mira-updater> $<TARGET_FILE:mira-updater-cli>)
# Alone: once in a fresh root, beside the installer and window tests of the same prefix, its
# --help came out empty (the console's output lost, not a wrong text); it takes a few seconds.
set_tests_properties(windows_console_twin PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)

# The station on three simulated adapters at once: exit 0, the tally line, station.csv's three
# passed lines on distinct ports, a log per unit; with a fault on the second, it alone fails.
add_test(NAME windows_station
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/win/station.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
        $<TARGET_FILE:mira-updater>)
set_tests_properties(windows_station PROPERTIES TIMEOUT 180)

# The installer and the zip (app/win, built with the program when NSIS is there).
if(TARGET mira_win_dist)
    add_test(NAME windows_installer
        COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/win/installer_check.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
            ${CMAKE_BINARY_DIR}/dist/mira-updater-setup.exe
            ${CMAKE_BINARY_DIR}/dist/mira-updater-${PROJECT_VERSION}-windows.zip)
    # The installers of the prefix share one uninstall entry (HKLM ...\Uninstall\mira-updater):
    # an install takes its folder from the entry another test's install left there, and an
    # uninstall removes the entry another test checks.
    set_tests_properties(windows_installer PROPERTIES TIMEOUT 300
        RESOURCE_LOCK mira_wine_uninstall_entry)
endif()

# Code signing with a throwaway certificate (openssl), verified by osslsigncode.
find_program(MIRA_OSSLSIGNCODE_TEST osslsigncode)
find_program(MIRA_OPENSSL openssl)
if(TARGET mira_win_dist AND MIRA_OSSLSIGNCODE_TEST AND MIRA_OPENSSL)
    add_test(NAME windows_signing
        COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/win/signing.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
            ${MIRA_OSSLSIGNCODE_TEST} -DEXE=$<TARGET_FILE:mira-updater>
            -DCLI=$<TARGET_FILE:mira-updater-cli> -DICON=${CMAKE_BINARY_DIR}/app/win/pictures/128.ico
            -DMETA=${MIRA_META_DIR} -DDEMO=${CMAKE_SOURCE_DIR}/res/demo
            -DNSI=${CMAKE_SOURCE_DIR}/app/win/mira-updater.nsi -DVERSION=${PROJECT_VERSION}
            -DMAKENSIS=${MIRA_MAKENSIS} -DZIP=${MIRA_ZIP} -DSTRIP=${CMAKE_STRIP})
    set_tests_properties(windows_signing PROPERTIES TIMEOUT 300
        RESOURCE_LOCK mira_wine_uninstall_entry)
endif()

# The window under Xvfb, driven as a person would: a pointer click on START with the simulated
# adapter, Complete painted (the trace and the screen's pixels), a click on FINISH, exit 0.
find_program(MIRA_XVFB_RUN xvfb-run)
find_program(MIRA_XDOTOOL xdotool)
find_program(MIRA_XWD xwd)
if(MIRA_XVFB_RUN AND MIRA_XDOTOOL AND MIRA_XWD)
    add_test(NAME windows_window
        COMMAND ${MIRA_XVFB_RUN} -a -s "-screen 0 800x600x24"
            /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/win/window_driver.py check
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mira-updater>
            ${CMAKE_CURRENT_BINARY_DIR}/window_check)
    # The same with the keyboard only: Tab reaches START, Space and Enter press it.
    add_test(NAME windows_window_keys
        COMMAND ${MIRA_XVFB_RUN} -a -s "-screen 0 800x600x24"
            /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/win/window_driver.py keys
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mira-updater>
            ${CMAKE_CURRENT_BINARY_DIR}/window_keys)
    # At 144 DPI, in a Wine prefix of its own: the page at 1.5 times its size (960x720).
    add_test(NAME windows_window_dpi
        COMMAND ${MIRA_XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/win/window_driver.py dpi
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mira-updater>
            ${CMAKE_CURRENT_BINARY_DIR}/window_dpi)
    # A firmware server that never answers: the page is up and says so, the window answers.
    add_test(NAME windows_window_silent_server
        COMMAND ${MIRA_XVFB_RUN} -a -s "-screen 0 800x600x24"
            /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/win/window_driver.py silent
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mira-updater>
            ${CMAKE_CURRENT_BINARY_DIR}/window_silent)
    # The loader's silence: the window paints and answers in it, and the page behind the error
    # box agrees with the box.
    add_test(NAME windows_window_silent_loader
        COMMAND ${MIRA_XVFB_RUN} -a -s "-screen 0 800x600x24"
            /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/win/window_driver.py silent-loader
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mira-updater>
            ${CMAKE_CURRENT_BINARY_DIR}/window_silent_loader)
    # Three simulated adapters on the station page, opened from the engineering panel.
    add_test(NAME windows_window_station
        COMMAND ${MIRA_XVFB_RUN} -a -s "-screen 0 800x600x24"
            /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/win/window_driver.py station
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mira-updater>
            ${CMAKE_CURRENT_BINARY_DIR}/window_station)
    # They end the prefix's Wine session first: nothing else may run in it meanwhile.
    set_tests_properties(windows_window windows_window_keys windows_window_silent_server
        windows_window_silent_loader windows_window_station PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
    # The DPI case ends only the session of its own prefix: it runs beside the others.
    set_tests_properties(windows_window_dpi PROPERTIES TIMEOUT 300)
    # The uninstaller started while the window is open waits for it to close.
    if(TARGET mira_win_dist)
        add_test(NAME windows_installer_running
            COMMAND ${MIRA_XVFB_RUN} -a -s "-screen 0 800x600x24"
                sh ${CMAKE_CURRENT_LIST_DIR}/win/installer_running.sh
                ${CMAKE_CROSSCOMPILING_EMULATOR} ${CMAKE_BINARY_DIR}/dist/mira-updater-setup.exe)
        set_tests_properties(windows_installer_running PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE
            RESOURCE_LOCK mira_wine_uninstall_entry)
        # The installer's server page, typed into: a refused address keeps it.
        add_test(NAME windows_installer_page
            COMMAND ${MIRA_XVFB_RUN} -a -s "-screen 0 800x600x24"
                sh ${CMAKE_CURRENT_LIST_DIR}/win/installer_page.sh
                ${CMAKE_CROSSCOMPILING_EMULATOR} ${CMAKE_BINARY_DIR}/dist/mira-updater-setup.exe)
        set_tests_properties(windows_installer_page PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE
            RESOURCE_LOCK mira_wine_uninstall_entry)
    endif()
else()
    message(STATUS "xvfb-run, xdotool or xwd not found: no window test (scripts/packages-windows.txt)")
endif()
