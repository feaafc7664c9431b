# The Windows parts on Windows itself (Visual Studio 2019, x86; see
# docs/WINDOWS.md): shellpath.dll natively, Zel.exe and launcher.exe deployed
# with windeployqt and the compiler's run-time, and the installer built by
# makensis with the real Zel.exe. tests/windows/windows-configure.sh runs
# this file on Debian (mingw and clang-cl) so that no Unix-only step creeps in.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    message(WARNING "Windows parts: the product is 32-bit; configure with -A Win32")
endif()

# The plug-in may need nothing beside the system's DLLs: it runs inside the
# installer before anything is installed. So it has the static C run-time,
# and with it a platform library of its own: Qt's programs and the
# zelplatform they link use the DLL run-time, and the two do not link together.
set(ZEL_ROOT "${PROJECT_SOURCE_DIR}")
set(ZEL_WIN32_WARNINGS ${ZEL_WARNINGS})
if(MSVC)
    set(ZEL_WIN32_STATIC_RUNTIME "")
else()
    set(ZEL_WIN32_STATIC_RUNTIME -static-libgcc -static-libstdc++ -static)
endif()
add_subdirectory("${PROJECT_SOURCE_DIR}/platform/win32" platform-static)
add_subdirectory("${PROJECT_SOURCE_DIR}/shellpath" shellpath)
foreach(target zelplatform_win32 shellpath)
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
    set_target_properties(${target} PROPERTIES MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
endforeach()
# One folder for every configuration (the generator expression keeps Visual
# Studio from adding its own), so the installer knows where the DLL lies.
set_target_properties(shellpath PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/shellpath$<0:>")
set(ZEL_SHELLPATH_DLL "${PROJECT_BINARY_DIR}/shellpath/shellpath.dll")

find_program(ZEL_WINDEPLOYQT windeployqt HINTS "${Qt5_DIR}/../../../bin")
# makensis from the tool settings: ZEL_MAKENSIS names it, else PATH, the
# folder NSIS's setup records in the registry, or its default folder.
find_program(ZEL_MAKENSIS makensis
    HINTS "[HKEY_LOCAL_MACHINE\\SOFTWARE\\NSIS]" "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\NSIS]"
    PATHS "$ENV{ProgramFiles\(x86\)}/NSIS"
    DOC "makensis of NSIS 3 (the installer's compiler)")
if(NOT ZEL_WINDEPLOYQT OR NOT ZEL_MAKENSIS)
    zel_win32_left_out("Windows parts: windeployqt or makensis not found (set ZEL_WINDEPLOYQT, ZEL_MAKENSIS); \
no deployment and no installer")
    return()
endif()

# The C++ run-time beside the programs, so that a PC without the
# redistributable starts them. With MSVC: vcruntime140.dll, msvcp140.dll
# and the rest from Visual Studio's redist folder, and the universal CRT for
# Windows 7 and 8.1 that lack it; none of it asks for elevation, which a
# per-user installer cannot have. windeployqt would only add
# vc_redist.x86.exe, which nothing runs. With MinGW windeployqt copies its
# libgcc, libstdc++ and winpthread DLLs itself.
set(ZEL_MSVC_RUNTIME_DLLS "" CACHE STRING
    "The C++ run-time DLLs to ship beside the programs (empty: Visual Studio's, as InstallRequiredSystemLibraries finds them)")
set(zel_compiler_runtime "")
set(zel_windeployqt_runtime "")
if(MSVC)
    set(zel_windeployqt_runtime --no-compiler-runtime)
    file(TO_CMAKE_PATH "${ZEL_MSVC_RUNTIME_DLLS}" zel_compiler_runtime)
    # That module asks Windows where Visual Studio is.
    if(NOT zel_compiler_runtime AND CMAKE_HOST_WIN32)
        set(CMAKE_INSTALL_SYSTEM_RUNTIME_LIBS_SKIP TRUE)
        set(CMAKE_INSTALL_UCRT_LIBRARIES TRUE)
        include(InstallRequiredSystemLibraries)
        set(zel_compiler_runtime ${CMAKE_INSTALL_SYSTEM_RUNTIME_LIBS})
    endif()
    string(TOLOWER "${zel_compiler_runtime}" zel_vcruntime)
    list(FILTER zel_vcruntime INCLUDE REGEX "(^|/)vcruntime140\\.dll$")
    if(NOT zel_vcruntime)
        zel_win32_left_out("Windows parts: no vcruntime140.dll in Visual Studio's redist folder \
(the C++ workload's \"MSVC v142 ... C++ build tools\" bring it) nor in ZEL_MSVC_RUNTIME_DLLS; \
no deployment and no installer")
        return()
    endif()
    list(LENGTH zel_compiler_runtime zel_runtime_count)
    set(zel_runtime_dirs "")
    foreach(dll IN LISTS zel_compiler_runtime)
        get_filename_component(dir "${dll}" DIRECTORY)
        list(APPEND zel_runtime_dirs "${dir}")
    endforeach()
    list(REMOVE_DUPLICATES zel_runtime_dirs)
    list(JOIN zel_runtime_dirs ", " zel_runtime_dirs)
    message(STATUS "Windows parts: the C++ run-time ships beside the programs, ${zel_runtime_count} DLLs from ${zel_runtime_dirs}")
endif()
# A libsodium DLL (the official zip's dynamic build, vcpkg's x86-windows)
# goes beside Zel.exe as well.
get_target_property(zel_sodium_type zel_sodium TYPE)
set(zel_client_dlls ${zel_compiler_runtime})
if(zel_sodium_type STREQUAL "SHARED_LIBRARY")
    list(APPEND zel_client_dlls "$<TARGET_FILE:zel_sodium>")
endif()

# The engine's own texts (form validation, media controls, the context
# menu) in the students' language and in English, and no other: windeployqt
# runs with --no-translations, so these two are copied where Qt WebEngine
# looks for them beside a deployed program.
get_filename_component(zel_qt_translations "${Qt5_DIR}/../../../translations" ABSOLUTE)
set(ZEL_QT_TRANSLATIONS_DIR "${zel_qt_translations}" CACHE PATH
    "Qt's translations folder, with qtwebengine_locales (QT_INSTALL_TRANSLATIONS)")
set(zel_engine_locales "")
foreach(locale zh-CN en-US)
    set(pak "${ZEL_QT_TRANSLATIONS_DIR}/qtwebengine_locales/${locale}.pak")
    if(NOT EXISTS "${pak}")
        zel_win32_left_out("Windows parts: no ${pak} (Qt WebEngine's locales; set ZEL_QT_TRANSLATIONS_DIR); \
no deployment and no installer")
        return()
    endif()
    list(APPEND zel_engine_locales "${pak}")
endforeach()

set(ZEL_WIN32QT_DEPLOY_DIR "${PROJECT_BINARY_DIR}/deploy")
set(zel_deploy_client "${ZEL_WIN32QT_DEPLOY_DIR}/client")
set(zel_deploy_launcher "${ZEL_WIN32QT_DEPLOY_DIR}/launcher")
set(zel_copy_runtime "")
if(zel_client_dlls)
    set(zel_copy_runtime COMMAND ${CMAKE_COMMAND} -E copy ${zel_client_dlls} "${zel_deploy_client}")
endif()
if(zel_compiler_runtime)
    list(APPEND zel_copy_runtime COMMAND ${CMAKE_COMMAND} -E copy ${zel_compiler_runtime} "${zel_deploy_launcher}")
endif()
add_custom_target(zel_deploy
    COMMAND ${CMAKE_COMMAND} -E remove_directory "${ZEL_WIN32QT_DEPLOY_DIR}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${zel_deploy_client}" "${zel_deploy_launcher}"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:Zel>" "${zel_deploy_client}/Zel.exe"
    COMMAND "${ZEL_WINDEPLOYQT}" --release --no-translations ${zel_windeployqt_runtime}
        --dir "${zel_deploy_client}" "$<TARGET_FILE:Zel>"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${zel_deploy_client}/translations/qtwebengine_locales"
    COMMAND ${CMAKE_COMMAND} -E copy ${zel_engine_locales} "${zel_deploy_client}/translations/qtwebengine_locales"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:launcher>" "${zel_deploy_launcher}/launcher.exe"
    COMMAND "${ZEL_WINDEPLOYQT}" --release --no-translations ${zel_windeployqt_runtime}
        --dir "${zel_deploy_launcher}" "$<TARGET_FILE:launcher>"
    ${zel_copy_runtime}
    DEPENDS Zel launcher
    BYPRODUCTS "${zel_deploy_client}/Zel.exe" "${zel_deploy_launcher}/launcher.exe"
    VERBATIM)

if(NOT ZEL_CLIENT_DIR)
    set(ZEL_CLIENT_DIR "${zel_deploy_client}" CACHE PATH "" FORCE)
endif()
set(ZEL_INSTALLER_DEPENDS zel_deploy shellpath)
include("${PROJECT_SOURCE_DIR}/installer/CMakeLists.txt")
