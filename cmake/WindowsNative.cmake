# The Windows parts on Windows itself (Visual Studio 2019, x86; see
# docs/WINDOWS.md): shellpath.dll natively, Zel.exe and launcher.exe deployed
# with windeployqt, and the installer built by makensis with the real Zel.exe.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    message(WARNING "Windows parts: the product is 32-bit; configure with -A Win32")
endif()

# The plug-in may need nothing beside the system's DLLs: the C run-time goes in.
set(ZEL_WIN32_WARNINGS ${ZEL_WARNINGS})
set(ZEL_WIN32_STATIC_RUNTIME "")
add_library(zelplatform_win32 ALIAS zelplatform)
add_subdirectory(shellpath)
# One folder for every configuration (the generator expression keeps Visual
# Studio from adding its own), so the installer knows where the DLL lies.
set_target_properties(shellpath PROPERTIES
    MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>"
    RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/shellpath$<0:>")
set(ZEL_SHELLPATH_DLL "${PROJECT_BINARY_DIR}/shellpath/shellpath.dll")

find_program(ZEL_WINDEPLOYQT windeployqt HINTS "${Qt5_DIR}/../../../bin")
find_program(ZEL_MAKENSIS makensis PATHS "$ENV{ProgramFiles\(x86\)}/NSIS")
if(NOT ZEL_WINDEPLOYQT OR NOT ZEL_MAKENSIS)
    message(WARNING "Windows parts: windeployqt or makensis not found; no deployment and no installer")
    return()
endif()

set(ZEL_WIN32QT_DEPLOY_DIR "${PROJECT_BINARY_DIR}/deploy")
add_custom_target(zel_deploy
    COMMAND ${CMAKE_COMMAND} -E remove_directory "${ZEL_WIN32QT_DEPLOY_DIR}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ZEL_WIN32QT_DEPLOY_DIR}/client" "${ZEL_WIN32QT_DEPLOY_DIR}/launcher"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:Zel>" "${ZEL_WIN32QT_DEPLOY_DIR}/client/Zel.exe"
    COMMAND "${ZEL_WINDEPLOYQT}" --release --no-translations --no-compiler-runtime
        --dir "${ZEL_WIN32QT_DEPLOY_DIR}/client" "$<TARGET_FILE:Zel>"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:launcher>" "${ZEL_WIN32QT_DEPLOY_DIR}/launcher/launcher.exe"
    COMMAND "${ZEL_WINDEPLOYQT}" --release --no-translations --no-compiler-runtime
        --dir "${ZEL_WIN32QT_DEPLOY_DIR}/launcher" "$<TARGET_FILE:launcher>"
    DEPENDS Zel launcher
    BYPRODUCTS "${ZEL_WIN32QT_DEPLOY_DIR}/client/Zel.exe" "${ZEL_WIN32QT_DEPLOY_DIR}/launcher/launcher.exe"
    VERBATIM)

if(NOT ZEL_CLIENT_DIR)
    set(ZEL_CLIENT_DIR "${ZEL_WIN32QT_DEPLOY_DIR}/client" CACHE PATH "" FORCE)
endif()
set(ZEL_INSTALLER_DEPENDS zel_deploy shellpath)
include("${PROJECT_SOURCE_DIR}/installer/CMakeLists.txt")
