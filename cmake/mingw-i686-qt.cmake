# Cross build against Qt for Windows (scripts/windows-qt). That Qt is built
# with the posix-thread compilers, so everything linked with it must be too:
# its libstdc++-6.dll and libwinpthread-1.dll ship beside the programs.
include("${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake")
set(CMAKE_C_COMPILER ${ZEL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEL_MINGW_PREFIX}-g++-posix)

# The Qt prefix: given, from the environment, or where scripts/windows-qt puts it.
if(NOT ZEL_WIN32_QT_PREFIX)
    if(DEFINED ENV{ZEL_WIN32_QT_PREFIX})
        set(ZEL_WIN32_QT_PREFIX "$ENV{ZEL_WIN32_QT_PREFIX}")
    else()
        execute_process(
            COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-qt" --print-prefix
            OUTPUT_VARIABLE ZEL_WIN32_QT_PREFIX
            OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
endif()
set(ZEL_WIN32_QT_PREFIX "${ZEL_WIN32_QT_PREFIX}" CACHE PATH "Qt for Windows (scripts/windows-qt)")
list(APPEND CMAKE_FIND_ROOT_PATH "${ZEL_WIN32_QT_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${ZEL_WIN32_QT_PREFIX}")
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZEL_WIN32_QT_PREFIX)
