# The programs the kernel HID test boots in a VM (tests/kernel/run); Linux only. The sanitizer
# build skips them: the virtual adapter links statically, and the VM runs the debug build.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR MIRA_ENABLE_ASAN)
    return()
endif()

add_executable(uhid_adapter ${CMAKE_CURRENT_LIST_DIR}/kernel/uhid_adapter.c)
target_compile_options(uhid_adapter PRIVATE -std=c11)
target_link_options(uhid_adapter PRIVATE -static)

file(GLOB MIRA_KERNEL_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/kernel/kernel_*_test.cpp)
add_executable(mira_kernel_test ${MIRA_KERNEL_TESTS} ${CMAKE_CURRENT_LIST_DIR}/kernel/kernel_fixture.cpp)
target_link_libraries(mira_kernel_test PRIVATE mira_hidapi mira_sim mira_app GTest::gtest GTest::gtest_main)
mira_test_target(mira_kernel_test)
