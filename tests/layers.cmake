# Each layer of the core links on its own, with only the layers below it: the whole of its
# archive is linked, so a call into a layer above fails here even when a program that links
# everything would hide it.
foreach(layer base usb firmware loader adapter modes updater station)
    add_executable(mira_layer_${layer} ${CMAKE_CURRENT_LIST_DIR}/layer_check_main.cpp)
    target_link_libraries(mira_layer_${layer} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,mira_${layer}>")
endforeach()
