# The product's name, owner and homepage: the Debian package and its
# metainfo, the Windows programs' version resources and the installer's
# Add/Remove entry all show them.
set(ZEL_INSTALL_NAME "Zel" CACHE STRING "Product name written to Zel_config.ini")
# The copyright file, the software centres and Windows' Publisher name the
# owner; a release build must set it (scripts/package warns while it is the
# placeholder).
set(ZEL_COPYRIGHT_HOLDER "UNSET - configure with -DZEL_COPYRIGHT_HOLDER=<owner's name>" CACHE STRING
    "Owner named in the copyright file, the AppStream metainfo and the Windows version resources")
set(ZEL_HOMEPAGE "" CACHE STRING "Homepage of the package, the metainfo and the Add/Remove entry; empty: ZEL_WEB_ORIGIN")
if(ZEL_HOMEPAGE STREQUAL "")
    set(ZEL_HOMEPAGE "${ZEL_WEB_ORIGIN}")
endif()

# A build that goes to students: every deployment setting that still has its
# placeholder is a warning at configure time, one per setting. It is such a
# build when ZEL_RELEASE is on, and whenever the Windows installer carries a
# real Zel.exe (ZEL_CLIENT_DIR). README.md, "Deploying", lists the settings.
option(ZEL_RELEASE "A build for students: warn about each deployment setting left at its placeholder" OFF)

# zel_check_deployment(<what the build makes> [WINDOWS]): the warnings; with
# WINDOWS the code-signing certificate is one of the settings.
function(zel_check_deployment what)
    cmake_parse_arguments(C "WINDOWS" "" "" ${ARGN})
    set(missing "")
    if(ZEL_COPYRIGHT_HOLDER STREQUAL "" OR ZEL_COPYRIGHT_HOLDER MATCHES "^UNSET")
        list(APPEND missing "ZEL_COPYRIGHT_HOLDER is not set: Publisher, CompanyName and the copyright read \"UNSET\"")
    endif()
    if(ZEL_UPDATE_PUBLIC_KEY STREQUAL "")
        list(APPEND missing "ZEL_UPDATE_PUBLIC_KEY is not set: the client starts any installer the update API offers, checked by its MD5 digest only")
    endif()
    foreach(origin ZEL_WEB_ORIGIN ZEL_WEB_ORIGIN_TEST ZEL_API_ORIGIN ZEL_API_ORIGIN_TEST)
        if(${origin} MATCHES "\\.example(:[0-9]+)?/?$")
            list(APPEND missing "${origin} is still the placeholder ${${origin}}: the client reaches no service")
        endif()
    endforeach()
    if(C_WINDOWS AND NOT ZEL_SIGN_CERT)
        list(APPEND missing "ZEL_SIGN_CERT is not set: launcher.exe, Zel.exe, the installer and the uninstaller are \
unsigned, and Windows SmartScreen warns on every install and update")
    endif()
    foreach(text IN LISTS missing)
        message(WARNING "${what}: ${text} (README.md, Deploying)")
    endforeach()
endfunction()
