# The real program's headless commands on the simulated adapter (they run on the real clock: the
# update run's fixed pauses make each update case last several seconds).
# A cross build runs the program through its emulator (Wine for the Windows build).
if(TARGET mira-updater)
    set(runner)
    if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
        set(runner MIRA_RUNNER=${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    set(cases update-all update-b fault list unknown work-dir lock edition no-access app signals
        arguments station station-stop station-kill station-hold station-json station-unwritable)
    if(WIN32)
        # Their fixtures are POSIX ones ($HOME/.local/share, flock(1), chmod, symlinked names,
        # kill(1)); tests/win covers the Windows working folder and lock.
        list(REMOVE_ITEM cases work-dir lock edition no-access signals station-stop station-kill station-hold station-json
            station-unwritable)
    endif()
    foreach(case ${cases})
        add_test(NAME command_cli_${case}
            COMMAND ${CMAKE_COMMAND} -E env ${runner}
                sh ${CMAKE_CURRENT_SOURCE_DIR}/command_cli.sh $<TARGET_FILE:mira-updater> ${case})
        set_tests_properties(command_cli_${case} PROPERTIES TIMEOUT 120)
    endforeach()
    add_test(NAME command_cli_firmware
        COMMAND ${CMAKE_COMMAND} -E env ${runner} sh ${CMAKE_CURRENT_SOURCE_DIR}/command_cli.sh $<TARGET_FILE:mira-updater> firmware
            ${CMAKE_SOURCE_DIR}/res/demo)
    set_tests_properties(command_cli_firmware PROPERTIES TIMEOUT 120)
    if(NOT WIN32)
        # The user's settings file is found through XDG_CONFIG_HOME.
        add_test(NAME command_cli_settings_unreadable
            COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/command_cli.sh $<TARGET_FILE:mira-updater>
                settings-unreadable ${CMAKE_SOURCE_DIR}/res/demo)
        set_tests_properties(command_cli_settings_unreadable PROPERTIES TIMEOUT 120)
        add_test(NAME command_cli_settings_server
            COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/command_cli.sh $<TARGET_FILE:mira-updater>
                settings-server ${CMAKE_SOURCE_DIR}/res/demo ${CMAKE_SOURCE_DIR})
        set_tests_properties(command_cli_settings_server PROPERTIES TIMEOUT 120)
    endif()
    add_test(NAME command_cli_json
        COMMAND ${CMAKE_COMMAND} -E env ${runner} sh ${CMAKE_CURRENT_SOURCE_DIR}/command_cli.sh $<TARGET_FILE:mira-updater> command-json
            ${CMAKE_SOURCE_DIR}/res/demo)
    set_tests_properties(command_cli_json PROPERTIES TIMEOUT 300)
    add_test(NAME command_cli_demo_checksum
        COMMAND ${CMAKE_COMMAND} -E env ${runner} sh ${CMAKE_CURRENT_SOURCE_DIR}/command_cli.sh $<TARGET_FILE:mira-updater> demo-checksum
            ${CMAKE_SOURCE_DIR}/res/demo)
endif()
