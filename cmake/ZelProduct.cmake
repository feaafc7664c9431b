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
