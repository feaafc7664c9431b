# What the update check tells the service about this build, and the name the
# offered file is saved under. Windows asks with "0" for the NSIS installer;
# a Linux build asks with a code of its own for the Debian package, so that a
# service that knows nothing of Linux offers it nothing.
# The Windows name is also what the Wine tests of a Linux build look for.
set(ZEL_WIN32_UPDATE_FILE_PATTERN "Zel_Installer_V%1.exe")
if(WIN32)
    set(zel_default_platform_code "0")
    set(ZEL_UPDATE_FILE_PATTERN "${ZEL_WIN32_UPDATE_FILE_PATTERN}")
else()
    set(zel_default_platform_code "linux-deb")
    # The package's own name, as cpack's DEB-DEFAULT names it.
    find_program(ZEL_DPKG dpkg)
    if(ZEL_DPKG)
        execute_process(COMMAND "${ZEL_DPKG}" --print-architecture
            OUTPUT_VARIABLE zel_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE zel_dpkg_result)
    endif()
    if(NOT ZEL_DPKG OR NOT zel_dpkg_result EQUAL 0 OR zel_deb_arch STREQUAL "")
        string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" zel_deb_arch)
        if(zel_deb_arch MATCHES "^(x86_64|amd64)$")
            set(zel_deb_arch amd64)
        elseif(zel_deb_arch MATCHES "^(aarch64|arm64)$")
            set(zel_deb_arch arm64)
        endif()
    endif()
    set(ZEL_UPDATE_FILE_PATTERN "zel_%1_${zel_deb_arch}.deb")
endif()
set(ZEL_UPDATE_PLATFORM_CODE "${zel_default_platform_code}" CACHE STRING
    "Platform code of the update check (systemType); Windows: 0")
if(NOT ZEL_UPDATE_PLATFORM_CODE MATCHES "^[A-Za-z0-9._-]+$")
    message(FATAL_ERROR "ZEL_UPDATE_PLATFORM_CODE must be letters, digits, '.', '-' or '_': ${ZEL_UPDATE_PLATFORM_CODE}")
endif()
