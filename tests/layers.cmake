# Each layer of the core links on its own, with only the layers below it: the whole of its
# archive is linked, so a call into a layer above fails here even when a program that links
# everything would hide it.
foreach(layer ${MIRA_CORE_LAYERS})
    add_executable(${layer}_layer_check ${CMAKE_CURRENT_LIST_DIR}/layer_check_main.cpp)
    target_link_libraries(${layer}_layer_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${layer}>")
endforeach()

# The backends on Linux link with only the layers they name, so a backend that reaches a layer
# it does not declare fails here (the program, which carries the whole core, would hide it).
foreach(backend mira_hidapi mira_curl)
    if(TARGET ${backend})
        add_executable(${backend}_layer_check ${CMAKE_CURRENT_LIST_DIR}/layer_check_main.cpp)
        target_link_libraries(${backend}_layer_check PRIVATE ${backend})
    endif()
endforeach()
