# The programs the kernel HID test boots in a VM (tests/kernel/run); Linux only. The sanitizer
# build skips them: the virtual adapter links statically, and the VM runs the debug build.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR MIRA_ENABLE_ASAN)
    return()
endif()

add_executable(uhid_adapter ${CMAKE_CURRENT_LIST_DIR}/kernel/uhid_adapter.c)
target_compile_options(uhid_adapter PRIVATE -std=c11)
target_link_options(uhid_adapter PRIVATE -static)

# The cases: the transport's own, and those of the loader and adapter code once it is there.
set(MIRA_KERNEL_TESTS ${CMAKE_CURRENT_LIST_DIR}/kernel/kernel_transport_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kernel/kernel_program_test.cpp)
if(EXISTS ${CMAKE_SOURCE_DIR}/loader/loader_transfer.cpp)
    list(APPEND MIRA_KERNEL_TESTS ${CMAKE_CURRENT_LIST_DIR}/kernel/kernel_update_test.cpp)
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/loader/loader_mode.cpp)
    list(APPEND MIRA_KERNEL_TESTS ${CMAKE_CURRENT_LIST_DIR}/kernel/kernel_mode_test.cpp)
endif()
add_executable(mira_kernel_test ${MIRA_KERNEL_TESTS} ${CMAKE_CURRENT_LIST_DIR}/kernel/kernel_fixture.cpp)
target_link_libraries(mira_kernel_test PRIVATE mira_hidapi mira_sim GTest::gtest GTest::gtest_main)
