# The real program's headless commands on the simulated adapter (they run on the real clock: the
# update run's fixed pauses make each update case last several seconds).
if(TARGET mira-updater)
    foreach(case update-all update-b fault list unknown work-dir lock edition no-access app signals
            arguments)
        add_test(NAME command_cli_${case}
            COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/command_cli.sh $<TARGET_FILE:mira-updater> ${case})
        set_tests_properties(command_cli_${case} PROPERTIES TIMEOUT 120)
    endforeach()
    add_test(NAME command_cli_firmware
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/command_cli.sh $<TARGET_FILE:mira-updater> firmware
            ${CMAKE_SOURCE_DIR}/res/demo)
    set_tests_properties(command_cli_firmware PROPERTIES TIMEOUT 120)
    add_test(NAME command_cli_demo_checksum
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/command_cli.sh $<TARGET_FILE:mira-updater> demo-checksum
            ${CMAKE_SOURCE_DIR}/res/demo)
endif()
