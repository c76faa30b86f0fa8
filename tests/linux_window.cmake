# The Linux program's window on an X display (Xvfb): a second start in the folder a running
# window holds; SIGTERM and SIGHUP during a write (xdotool presses START).
if(TARGET mira-updater AND NOT WIN32 AND MIRA_BUILD_GUI)
    find_program(MIRA_LINUX_XVFB_RUN xvfb-run)
    if(MIRA_LINUX_XVFB_RUN)
        add_test(NAME linux_window_second_start
            COMMAND ${MIRA_LINUX_XVFB_RUN} -a -s "-screen 0 800x600x24"
                sh ${CMAKE_CURRENT_SOURCE_DIR}/linux/second_start.sh $<TARGET_FILE:mira-updater>)
        set_tests_properties(linux_window_second_start PROPERTIES TIMEOUT 120)
        find_program(MIRA_LINUX_XDOTOOL xdotool)
        if(MIRA_LINUX_XDOTOOL)
            # On the X display xvfb-run gives, whatever platform the caller's environment names
            # (the test command's is offscreen, where xdotool finds no window to press).
            add_test(NAME linux_window_signals
                COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=xcb
                    ${MIRA_LINUX_XVFB_RUN} -a -s "-screen 0 800x600x24"
                    sh ${CMAKE_CURRENT_SOURCE_DIR}/linux/window_signals.sh
                    $<TARGET_FILE:mira-updater>)
            set_tests_properties(linux_window_signals PROPERTIES TIMEOUT 180)
        else()
            message(STATUS "xdotool not found: no window signals test (scripts/packages.txt)")
        endif()
    endif()
endif()
