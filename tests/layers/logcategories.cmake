# cmake -DSOURCE_DIR=<tree> -P logcategories.cmake
# Every debug line of the client belongs to its area's category, so that
# QT_LOGGING_RULES can filter each area: an uncategorised qDebug(), qInfo(),
# qWarning() or qCritical() in client/<area> fails here. The log's own
# machinery writes its failures to standard error and is left out.
cmake_minimum_required(VERSION 3.16)
set(machinery logging.cpp logfile.cpp logredaction.cpp)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/client/*.cpp" "${SOURCE_DIR}/client/*.h")
set(found "")
foreach(source IN LISTS sources)
    get_filename_component(name "${source}" NAME)
    if(name IN_LIST machinery)
        continue()
    endif()
    file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "(^|[^A-Za-z0-9_])q(Debug|Info|Warning|Critical)[ \t]*\\(")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        # A ";" would split the list entry.
        string(REPLACE ";" "," line "${line}")
        list(APPEND found "${source}: ${line}")
    endforeach()
endforeach()
if(found)
    list(JOIN found "\n  " text)
    message(FATAL_ERROR "debug lines without their area's category (use qCDebug(lc<Area>) and so on):\n  ${text}")
endif()
message(STATUS "every debug line of client/ has its area's category")
