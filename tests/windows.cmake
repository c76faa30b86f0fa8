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
add_test(NAME mira_win_tests
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/win/run_with_ftp_server ${CMAKE_CROSSCOMPILING_EMULATOR}
        $<TARGET_FILE:mira_win_tests>)
