# How a test binary's own files are compiled.
#
# The headers every test binary's files share (GoogleTest and the standard library; with QT, the
# Qt headers of the window's tests) go into a precompiled header of the binary, compiled once
# instead of once per file (cmake/precompiled_headers.cmake).
#
# In an optimised build (the Windows one) the tests' own files, and GoogleTest's, are compiled
# without optimisation: they only drive and check the layers, which are built as the build type
# says and linked as they are.
set(MIRA_TEST_UNOPTIMISED $<$<NOT:$<CONFIG:Debug>>:-O0>)

function(mira_test_target target)
    target_compile_options(${target} PRIVATE ${MIRA_TEST_UNOPTIMISED})
    set(headers <gtest/gtest.h> ${MIRA_STD_HEADERS})
    if("QT" IN_LIST ARGN)
        list(APPEND headers <QApplication> <QElapsedTimer> <QImage> <QPushButton> <QString>
            <QTest> <QThread> <QTimer>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
