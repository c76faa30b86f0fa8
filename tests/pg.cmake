# The station's record in a real PostgreSQL server (Debian's postgresql, started by the test in a
# temporary folder); the test is SKIPPED, saying why, when no server can be had.
if(TARGET mira_pg AND TARGET mira-updater)
    add_executable(mira_pg_tests pg/test_pg_record.cpp fixture.cpp)
    target_link_libraries(mira_pg_tests PRIVATE mira_pg mira_sim mira_app GTest::gtest)
    target_compile_definitions(mira_pg_tests PRIVATE
        MIRA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data" MIRA_BINARY_DIR="${CMAKE_BINARY_DIR}"
        ${MIRA_SOURCE_DIR_DEFINITION} MIRA_UPDATER_PATH="$<TARGET_FILE:mira-updater>")
    add_dependencies(mira_pg_tests mira-updater)
    add_test(NAME station_postgres COMMAND mira_pg_tests)
    set_tests_properties(station_postgres PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
