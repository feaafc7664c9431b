# The Windows parts (platform/win32, shellpath and the programs of
# tests/windows) come from a second CMake build with the mingw-w64 i686
# toolchain, run as part of this build; their tests run under Wine.

# A Windows part that cannot be built: a failure where the build must have it
# (scripts/test), a warning elsewhere.
function(zel_win32_left_out text)
    if(ZEL_REQUIRE_WINDOWS_PARTS)
        message(FATAL_ERROR "${text}")
    endif()
    message(WARNING "${text}")
endfunction()

if(NOT ZEL_WINDOWS_PARTS)
    # A cached OFF from an earlier configure must not turn a run that needs
    # the Windows parts into one that silently has none.
    if(ZEL_REQUIRE_WINDOWS_PARTS)
        message(FATAL_ERROR "Windows parts required (ZEL_REQUIRE_WINDOWS_PARTS=ON) but switched off (ZEL_WINDOWS_PARTS=OFF)")
    endif()
    message(STATUS "Windows parts: switched off (ZEL_WINDOWS_PARTS=OFF)")
    return()
endif()

# On Windows itself (Visual Studio) the same parts are built natively.
if(WIN32)
    include("${CMAKE_CURRENT_LIST_DIR}/WindowsNative.cmake")
    return()
endif()

set(zel_win32_tools
    ZEL_MINGW_CXX i686-w64-mingw32-g++
    ZEL_MINGW_OBJDUMP i686-w64-mingw32-objdump
    ZEL_WINE wine
    ZEL_WINESERVER wineserver
    ZEL_MAKENSIS makensis)
set(zel_win32_missing "")
while(zel_win32_tools)
    list(POP_FRONT zel_win32_tools variable tool)
    find_program(${variable} ${tool})
    if(NOT ${variable})
        list(APPEND zel_win32_missing ${tool})
    endif()
endwhile()
if(zel_win32_missing)
    list(JOIN zel_win32_missing ", " zel_win32_missing)
    set(zel_win32_message "Windows parts left out: ${zel_win32_missing} not found \
(Debian: g++-mingw-w64-i686 wine wine32:i386 nsis; scripts/setup installs them)")
    zel_win32_left_out("${zel_win32_message}")
    return()
endif()
message(STATUS "Windows parts: cross-built with ${ZEL_MINGW_CXX}, tested under ${ZEL_WINE}")

# The static Windows libsodium for the update signature check, made by
# scripts/windows-libsodium in the user's cache.
if(NOT ZEL_WIN32_LIBSODIUM_DIR)
    if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
        set(zel_cache "$ENV{XDG_CACHE_HOME}/zel")
    else()
        set(zel_cache "$ENV{HOME}/.cache/zel")
    endif()
    file(GLOB zel_sodium_stamps "${zel_cache}/libsodium-*-i686/.complete")
    if(zel_sodium_stamps)
        list(SORT zel_sodium_stamps)
        list(GET zel_sodium_stamps -1 zel_sodium_stamp)
        get_filename_component(ZEL_WIN32_LIBSODIUM_DIR "${zel_sodium_stamp}" DIRECTORY)
    endif()
endif()
if(ZEL_WIN32_LIBSODIUM_DIR)
    message(STATUS "Windows parts: libsodium from ${ZEL_WIN32_LIBSODIUM_DIR}")
else()
    set(zel_sodium_message "Windows update signature check left out: no Windows libsodium \
(scripts/windows-libsodium builds it)")
    zel_win32_left_out("${zel_sodium_message}")
endif()

include(ExternalProject)
set(ZEL_WIN32_BINARY_DIR "${PROJECT_BINARY_DIR}/win32")
set(ZEL_SHELLPATH_DLL "${ZEL_WIN32_BINARY_DIR}/shellpath/shellpath.dll")
set(ZEL_WIN32PROBE_EXE "${ZEL_WIN32_BINARY_DIR}/tests/win32probe.exe")
set(ZEL_SHELLWINDOW_EXE "${ZEL_WIN32_BINARY_DIR}/tests/shellwindow.exe")

ExternalProject_Add(win32parts
    SOURCE_DIR "${PROJECT_SOURCE_DIR}/cmake/win32"
    BINARY_DIR "${ZEL_WIN32_BINARY_DIR}"
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DZEL_WIN32_LIBSODIUM_DIR=${ZEL_WIN32_LIBSODIUM_DIR}
        -DZEL_VERSION=${PROJECT_VERSION}
    CMAKE_CACHE_ARGS
        "-DZEL_INSTALL_NAME:STRING=${ZEL_INSTALL_NAME}"
        "-DZEL_COPYRIGHT_HOLDER:STRING=${ZEL_COPYRIGHT_HOLDER}"
    # A few jobs: the machine is shared with the native build.
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 4
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${ZEL_SHELLPATH_DLL}" "${ZEL_WIN32PROBE_EXE}" "${ZEL_SHELLWINDOW_EXE}"
        "${ZEL_WIN32_BINARY_DIR}/tests/processwatch.exe" "${ZEL_WIN32_BINARY_DIR}/tests/standin/Zel.exe"
    USES_TERMINAL_BUILD ON)

# The drivers are native: they make Wine prefixes, build the installer with
# makensis and check what the Windows programs report.
set(zel_wine_definitions
    ZEL_WINE="${ZEL_WINE}"
    ZEL_WINESERVER="${ZEL_WINESERVER}"
    ZEL_MAKENSIS="${ZEL_MAKENSIS}"
    ZEL_MINGW_OBJDUMP="${ZEL_MINGW_OBJDUMP}"
    ZEL_SHELLPATH_DLL="${ZEL_SHELLPATH_DLL}"
    ZEL_WIN32PROBE_EXE="${ZEL_WIN32PROBE_EXE}"
    ZEL_SHELLWINDOW_EXE="${ZEL_SHELLWINDOW_EXE}"
    ZEL_FOLDERQUERY_NSI="${PROJECT_SOURCE_DIR}/tests/windows/folderquery.nsi")

# The fixtures of the drivers, built once: the Wine prefix, and the PE
# resources reader (no Wine).
add_library(zelwineprefix STATIC tests/windows/wineprefix.cpp tests/windows/wineprefix.h)
add_library(zelperesources STATIC tests/windows/peresources.cpp tests/windows/peresources.h)
foreach(fixture zelwineprefix zelperesources)
    target_include_directories(${fixture} PUBLIC "${PROJECT_SOURCE_DIR}/tests/windows")
    target_link_libraries(${fixture} PUBLIC zeltestfiles Qt5::Core Qt5::Test)
    target_compile_definitions(${fixture} PRIVATE ${zel_wine_definitions} ${ZEL_TEXT_DEFINITIONS})
    target_compile_options(${fixture} PRIVATE ${ZEL_WARNINGS})
endforeach()

foreach(driver tst_win32platform tst_shellpathplugin)
    zel_add_qtest(NAME ${driver} LABEL windows TIMEOUT 300
        SOURCES tests/windows/${driver}.cpp LIBS zelwineprefix)
    target_compile_definitions(${driver} PRIVATE ${zel_wine_definitions})
    target_include_directories(${driver} PRIVATE "${PROJECT_SOURCE_DIR}/tests/windows")
    add_dependencies(${driver} win32parts)
endforeach()
target_compile_definitions(tst_win32platform PRIVATE
    ZEL_STANDIN_EXE="${ZEL_WIN32_BINARY_DIR}/tests/standin/Zel.exe")
set_tests_properties(tst_shellpathplugin PROPERTIES LABELS "windows;shellpath")

if(ZEL_WIN32_LIBSODIUM_DIR)
    set(ZEL_SIGNATURECHECK_EXE "${ZEL_WIN32_BINARY_DIR}/tests/signaturecheck.exe")
    zel_add_qtest(NAME tst_win32signature LABEL windows TIMEOUT 300
        SOURCES tests/windows/tst_win32signature.cpp LIBS zelwineprefix zeltestinstaller)
    target_compile_definitions(tst_win32signature PRIVATE ${zel_wine_definitions}
        ZEL_SIGNATURECHECK_EXE="${ZEL_SIGNATURECHECK_EXE}"
        ZEL_UPDATE_SIGN="$<TARGET_FILE:zel-update-sign>")
    target_include_directories(tst_win32signature PRIVATE "${PROJECT_SOURCE_DIR}/tests/windows")
    add_dependencies(tst_win32signature win32parts zel-update-sign)
endif()

# The Qt half: Qt for Windows, built once by scripts/windows-qt into a cache
# outside the tree (scripts/test builds it when it is missing).
execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/windows-qt" --print-prefix
    OUTPUT_VARIABLE zel_win32_qt_default OUTPUT_STRIP_TRAILING_WHITESPACE)
set(ZEL_WIN32_QT_PREFIX "${zel_win32_qt_default}" CACHE PATH "Qt for Windows (scripts/windows-qt)")
if(NOT EXISTS "${ZEL_WIN32_QT_PREFIX}/.zel-complete")
    set(zel_win32_message "Windows Qt parts (launcher.exe, the installer, the update chain) left out: \
no complete Qt for Windows in ${ZEL_WIN32_QT_PREFIX}; scripts/windows-qt builds it (about 8 minutes)")
    zel_win32_left_out("${zel_win32_message}")
    return()
endif()
message(STATUS "Windows Qt parts: against ${ZEL_WIN32_QT_PREFIX}")

# The whole project configured for Windows (mingw and clang-cl) with no Unix
# tool on PATH: the WIN32 and MSVC branches that no Windows machine runs here.
if(ZEL_WIN32_LIBSODIUM_DIR)
    add_test(NAME windows_configure
        COMMAND "${PROJECT_SOURCE_DIR}/tests/windows/windows-configure.sh" "${PROJECT_SOURCE_DIR}"
            "${ZEL_WIN32_QT_PREFIX}" "${ZEL_WIN32_LIBSODIUM_DIR}" "${PROJECT_BINARY_DIR}/windows-configure")
    set_tests_properties(windows_configure PROPERTIES LABELS windows TIMEOUT 900)
endif()

set(ZEL_WIN32QT_BINARY_DIR "${PROJECT_BINARY_DIR}/win32qt")
set(ZEL_WIN32QT_DEPLOY_DIR "${ZEL_WIN32QT_BINARY_DIR}/deploy")
set(ZEL_WIN32QT_TEST_BIN "${ZEL_WIN32QT_BINARY_DIR}/tests/bin")
ExternalProject_Add(win32qtparts
    SOURCE_DIR "${PROJECT_SOURCE_DIR}/cmake/win32/qt"
    BINARY_DIR "${ZEL_WIN32QT_BINARY_DIR}"
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-i686-qt.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DZEL_WIN32_QT_PREFIX=${ZEL_WIN32_QT_PREFIX}
        -DZEL_SODIUM_ROOT=${ZEL_WIN32_LIBSODIUM_DIR}
        -DZEL_VERSION=${PROJECT_VERSION}
        -DZEL_WEB_ORIGIN=${ZEL_WEB_ORIGIN}
        -DZEL_WEB_ORIGIN_TEST=${ZEL_WEB_ORIGIN_TEST}
        -DZEL_API_ORIGIN=${ZEL_API_ORIGIN}
        -DZEL_API_ORIGIN_TEST=${ZEL_API_ORIGIN_TEST}
        -DZEL_MAX_INSTALLER_BYTES=${ZEL_MAX_INSTALLER_BYTES}
    CMAKE_CACHE_ARGS
        "-DZEL_INSTALL_NAME:STRING=${ZEL_INSTALL_NAME}"
        "-DZEL_COPYRIGHT_HOLDER:STRING=${ZEL_COPYRIGHT_HOLDER}"
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 4
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS
        "${ZEL_WIN32QT_DEPLOY_DIR}/launcher/launcher.exe"
        "${ZEL_WIN32QT_TEST_BIN}/updatechain.exe"
        "${ZEL_WIN32QT_TEST_BIN}/singleinstance.exe"
        "${ZEL_WIN32QT_TEST_BIN}/dialogshake.exe"
    USES_TERMINAL_BUILD ON)

set(ZEL_INSTALLER_DEPENDS win32parts win32qtparts)
include("${PROJECT_SOURCE_DIR}/installer/CMakeLists.txt")

list(APPEND zel_wine_definitions
    ZEL_WIN32_QT_BIN="${ZEL_WIN32_QT_PREFIX}/bin"
    ZEL_LAUNCHER_DIR="${ZEL_WIN32QT_DEPLOY_DIR}/launcher"
    ZEL_STANDIN_DIR="${ZEL_WIN32_BINARY_DIR}/tests/standin"
    ZEL_WIN32QT_TEST_BIN="${ZEL_WIN32QT_TEST_BIN}"
    ZEL_INSTALLER="${ZEL_INSTALLER}"
    ZEL_PROJECT_VERSION="${PROJECT_VERSION}"
    ZEL_INSTALL_NAME="${ZEL_INSTALL_NAME}"
    ZEL_PROCESSWATCH_EXE="${ZEL_WIN32_BINARY_DIR}/tests/processwatch.exe"
    "ZEL_COPYRIGHT_HOLDER=\"${ZEL_COPYRIGHT_HOLDER}\""
    ZEL_HOMEPAGE="${ZEL_HOMEPAGE}"
    ZEL_WINDOWS_RESOURCE_DIR="${ZEL_WINDOWS_RESOURCE_DIR}"
    ZEL_PE_DESCRIPTION="$<TARGET_FILE:zel-pe-description>")

# The installer built from a staged tree (makensis), and the installed client
# kept running through an update.
add_library(zelwineinstaller STATIC tests/windows/installerbuild.cpp tests/windows/installerbuild.h
    tests/windows/runningclient.cpp tests/windows/runningclient.h)
target_link_libraries(zelwineinstaller PUBLIC zelwineprefix)
target_compile_definitions(zelwineinstaller PRIVATE ${zel_wine_definitions} ZEL_CMAKE="${CMAKE_COMMAND}"
    ZEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ${ZEL_TEXT_DEFINITIONS})
target_compile_options(zelwineinstaller PRIVATE ${ZEL_WARNINGS})

# Drivers of the Qt half; one Wine prefix per program, its server kept up.
zel_add_qtest(NAME tst_launcherwine LABEL windows TIMEOUT 300 DISPLAY
    SOURCES tests/windows/tst_launcherwine.cpp LIBS zelwineprefix)
target_compile_definitions(tst_launcherwine PRIVATE ${zel_wine_definitions})
target_include_directories(tst_launcherwine PRIVATE "${PROJECT_SOURCE_DIR}/tests/windows")
add_dependencies(tst_launcherwine win32parts win32qtparts)
set_tests_properties(tst_launcherwine PROPERTIES LABELS "windows;launcher")

zel_add_qtest(NAME tst_installerwine LABEL windows TIMEOUT 600 DISPLAY
    SOURCES tests/windows/tst_installerwine.cpp LIBS zelwineinstaller zelperesources)
target_compile_definitions(tst_installerwine PRIVATE ${zel_wine_definitions} ZEL_CMAKE="${CMAKE_COMMAND}")
target_include_directories(tst_installerwine PRIVATE "${PROJECT_SOURCE_DIR}/tests/windows")
add_dependencies(tst_installerwine win32parts installer)

# A build signed with a throw-away certificate (openssl, osslsigncode).
find_program(ZEL_OSSLSIGNCODE osslsigncode)
find_program(ZEL_OPENSSL openssl)
if(ZEL_OSSLSIGNCODE AND ZEL_OPENSSL)
    zel_add_qtest(NAME tst_installersigning LABEL windows TIMEOUT 600
        SOURCES tests/windows/tst_installersigning.cpp LIBS zelwineinstaller zelperesources)
    target_compile_definitions(tst_installersigning PRIVATE ${zel_wine_definitions} ZEL_CMAKE="${CMAKE_COMMAND}"
        ZEL_OSSLSIGNCODE="${ZEL_OSSLSIGNCODE}" ZEL_OPENSSL="${ZEL_OPENSSL}")
    target_include_directories(tst_installersigning PRIVATE "${PROJECT_SOURCE_DIR}/tests/windows")
    add_dependencies(tst_installersigning win32parts installer)
else()
    zel_win32_left_out("Windows signing test left out: osslsigncode or openssl not found (scripts/setup installs them)")
endif()

# Accounts whose names the ANSI code page may not hold; a prefix each.
zel_add_qtest(NAME tst_installeraccounts LABEL windows TIMEOUT 900 DISPLAY
    SOURCES tests/windows/tst_installeraccounts.cpp LIBS zelwineprefix)
target_compile_definitions(tst_installeraccounts PRIVATE ${zel_wine_definitions})
target_include_directories(tst_installeraccounts PRIVATE "${PROJECT_SOURCE_DIR}/tests/windows")
add_dependencies(tst_installeraccounts win32parts installer)

zel_add_qtest(NAME tst_updatechainwine LABEL windows TIMEOUT 600 DISPLAY
    SOURCES tests/windows/tst_updatechainwine.cpp LIBS zelwineinstaller zelupdatefixture)
target_compile_definitions(tst_updatechainwine PRIVATE ${zel_wine_definitions}
    ZEL_WIN32_UPDATE_FILE_PATTERN="${ZEL_WIN32_UPDATE_FILE_PATTERN}" ZEL_CMAKE="${CMAKE_COMMAND}")
target_include_directories(tst_updatechainwine PRIVATE "${PROJECT_SOURCE_DIR}/tests/windows" "${PROJECT_SOURCE_DIR}/tests/update")
add_dependencies(tst_updatechainwine win32parts win32qtparts installer)
set_tests_properties(tst_updatechainwine PROPERTIES LABELS "windows;update")

# The version resources, icons and manifests of the built files (no Wine).
zel_add_qtest(NAME tst_windowsresources LABEL windows
    SOURCES tests/windows/tst_windowsresources.cpp LIBS zelperesources)
target_compile_definitions(tst_windowsresources PRIVATE ${zel_wine_definitions})
target_include_directories(tst_windowsresources PRIVATE "${PROJECT_SOURCE_DIR}/tests/windows")
add_dependencies(tst_windowsresources win32parts win32qtparts installer)

zel_add_qtest(NAME tst_windowsonlywine LABEL windows TIMEOUT 300 DISPLAY
    SOURCES tests/windows/tst_windowsonlywine.cpp LIBS zelwineprefix)
target_compile_definitions(tst_windowsonlywine PRIVATE ${zel_wine_definitions})
target_include_directories(tst_windowsonlywine PRIVATE "${PROJECT_SOURCE_DIR}/tests/windows")
add_dependencies(tst_windowsonlywine win32qtparts)
set_tests_properties(tst_windowsonlywine PROPERTIES LABELS "windows;core;chrome")

