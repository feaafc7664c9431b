# find_package(sodium): libsodium as the target zel_sodium.
#
# Where it looks, first that applies:
#   ZEL_SODIUM_ROOT (cache or environment) or sodium_ROOT: a folder with
#     include/sodium.h and lib/ - a vcpkg tree (installed/x86-windows), the
#     official MSVC zip unpacked (its Win32/Release/v142/dynamic is searched
#     too), or scripts/windows-libsodium's cross build. Only that folder.
#   pkg-config, where there is one (not when cross-compiling without
#     PKG_CONFIG_LIBDIR, which would answer for the build machine).
#   the usual prefixes (CMAKE_PREFIX_PATH, a vcpkg toolchain).
# A libsodium DLL beside the import library or in ../bin makes it a shared
# import (sodium_DLL names the file to ship); otherwise it is static and
# SODIUM_STATIC goes to its users.
set(ZEL_SODIUM_ROOT "$ENV{ZEL_SODIUM_ROOT}" CACHE PATH "Folder holding libsodium's include/ and lib/")

if(TARGET zel_sodium)
    set(sodium_FOUND TRUE)
    return()
endif()

set(zel_sodium_root "${ZEL_SODIUM_ROOT}")
if(zel_sodium_root STREQUAL "" AND DEFINED sodium_ROOT)
    set(zel_sodium_root "${sodium_ROOT}")
endif()
# C:\libsodium as typed at a Windows prompt.
file(TO_CMAKE_PATH "${zel_sodium_root}" zel_sodium_root)

if(zel_sodium_root STREQUAL "")
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND AND (NOT CMAKE_CROSSCOMPILING OR DEFINED ENV{PKG_CONFIG_LIBDIR}))
        pkg_check_modules(SODIUM QUIET IMPORTED_TARGET libsodium)
        if(SODIUM_FOUND)
            add_library(zel_sodium ALIAS PkgConfig::SODIUM)
            set(sodium_FOUND TRUE)
            if(NOT sodium_FIND_QUIETLY)
                message(STATUS "libsodium ${SODIUM_VERSION} from pkg-config")
            endif()
            return()
        endif()
    endif()
endif()

set(zel_sodium_suffixes lib Win32/Release/v142/dynamic)
if(zel_sodium_root STREQUAL "")
    find_path(sodium_INCLUDE_DIR sodium.h)
    find_library(sodium_LIBRARY NAMES sodium libsodium)
else()
    # A folder the developer named is taken as it is, also in a cross build.
    find_path(sodium_INCLUDE_DIR sodium.h PATHS "${zel_sodium_root}/include"
        NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    find_library(sodium_LIBRARY NAMES sodium libsodium PATHS "${zel_sodium_root}"
        PATH_SUFFIXES ${zel_sodium_suffixes} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endif()

# An archive of mingw's (.a, not the import library .dll.a) is static.
if(WIN32 AND sodium_LIBRARY AND NOT (sodium_LIBRARY MATCHES "\\.a$" AND NOT sodium_LIBRARY MATCHES "\\.dll\\.a$"))
    get_filename_component(zel_sodium_libdir "${sodium_LIBRARY}" DIRECTORY)
    find_file(sodium_DLL NAMES libsodium.dll sodium.dll libsodium-26.dll libsodium-23.dll
        PATHS "${zel_sodium_libdir}" "${zel_sodium_libdir}/../bin"
        NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(sodium
    REQUIRED_VARS sodium_LIBRARY sodium_INCLUDE_DIR
    REASON_FAILURE_MESSAGE "set ZEL_SODIUM_ROOT to a folder with libsodium's include/ and lib/ (docs/WINDOWS.md)")
if(NOT sodium_FOUND)
    return()
endif()

if(sodium_DLL)
    add_library(zel_sodium SHARED IMPORTED GLOBAL)
    set_target_properties(zel_sodium PROPERTIES
        IMPORTED_LOCATION "${sodium_DLL}"
        IMPORTED_IMPLIB "${sodium_LIBRARY}")
    set(zel_sodium_kind "DLL ${sodium_DLL}")
else()
    add_library(zel_sodium STATIC IMPORTED GLOBAL)
    set_target_properties(zel_sodium PROPERTIES
        IMPORTED_LOCATION "${sodium_LIBRARY}"
        INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
    # The random source on Windows.
    if(WIN32)
        set_target_properties(zel_sodium PROPERTIES INTERFACE_LINK_LIBRARIES advapi32)
    endif()
    set(zel_sodium_kind "static")
endif()
set_target_properties(zel_sodium PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${sodium_INCLUDE_DIR}")
if(NOT sodium_FIND_QUIETLY)
    message(STATUS "libsodium: ${sodium_LIBRARY} (${zel_sodium_kind})")
endif()
