# Checks that an area stays free of a Qt module, whatever way it would come
# in, or (EXPECT found) that the check sees the module where it is used:
#   cmake -DAREA=… -DSOURCE_DIR=… -DMODULE=… -DMODULE_DIR=… -DLINKS=… -DEXPECT=refused|found
#         -P modulefree.cmake
# LINKS is everything the area's library links, all the way down; MODULE_DIR
# the module's header folder. An include names the module when its header
# lies in that folder, with or without the folder's prefix (<QtWidgets/QWidget>,
# which Qt Core's include path lets through, is caught like <QWidget>).
cmake_minimum_required(VERSION 3.16)
foreach(var AREA SOURCE_DIR MODULE MODULE_DIR EXPECT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "modulefree: ${var} not set")
    endif()
endforeach()
if(NOT IS_DIRECTORY "${MODULE_DIR}")
    message(FATAL_ERROR "modulefree: no header folder ${MODULE_DIR}")
endif()

set(linked FALSE)
if("Qt5::${MODULE}" IN_LIST LINKS)
    set(linked TRUE)
endif()

get_filename_component(prefix "${MODULE_DIR}" NAME)
file(GLOB sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
set(includes "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "include[ \t]*[<\"]([^>\"]+)[>\"]")
            continue()
        endif()
        set(header "${CMAKE_MATCH_1}")
        string(REGEX REPLACE "^${prefix}/" "" bare "${header}")
        if(EXISTS "${MODULE_DIR}/${bare}" AND NOT IS_DIRECTORY "${MODULE_DIR}/${bare}")
            get_filename_component(name "${source}" NAME)
            list(APPEND includes "${name}: <${header}>")
        endif()
    endforeach()
endforeach()

if(EXPECT STREQUAL "found")
    if(NOT linked OR NOT includes)
        message(FATAL_ERROR "${AREA}: uses Qt ${MODULE}, but the check sees linked=${linked}, includes=\"${includes}\"")
    endif()
    message(STATUS "${AREA}: Qt ${MODULE} seen in its links and includes")
    return()
endif()

set(faults "")
if(linked)
    list(APPEND faults "links Qt5::${MODULE} (through: ${LINKS})")
endif()
if(includes)
    list(JOIN includes ", " text)
    list(APPEND faults "includes ${text}")
endif()
if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "${AREA} must stay free of Qt ${MODULE}:\n  ${text}")
endif()
message(STATUS "${AREA}: free of Qt ${MODULE}")
