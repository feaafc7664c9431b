# The Debian package (cpack -G DEB, or scripts/package): the install layout
# of cmake/ZelInstall.cmake under /usr, dependencies from dpkg-shlibdeps.
set(ZEL_PACKAGE_MAINTAINER "Zel developers <dev@zel.example>" CACHE STRING
    "Maintainer field of the Debian package")
# ZEL_COPYRIGHT_HOLDER and ZEL_HOMEPAGE: cmake/ZelProduct.cmake.
set(ZEL_DOCS_BASE_URL "" CACHE STRING
    "http(s) URL where docs/ is published (the metainfo's screenshots); empty: ZEL_HOMEPAGE/docs")
set(ZEL_APPSTREAM_ID "org.example.zel" CACHE STRING "AppStream component id (reverse domain name)")

# Every package carries its copyright and changelog; they install with the
# rest, so a plain cmake --install has them too.
configure_file("${CMAKE_CURRENT_LIST_DIR}/package/changelog.in"
    "${PROJECT_BINARY_DIR}/package/changelog" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/package/zel.1"
    "${PROJECT_BINARY_DIR}/package/zel.1" @ONLY)
find_program(ZEL_GZIP gzip)
if(NOT ZEL_GZIP)
    message(FATAL_ERROR "gzip is needed for the changelog and the manual page")
endif()
foreach(page changelog zel.1)
    # -n: no name or time stamp in the header, so the file is reproducible.
    execute_process(COMMAND "${ZEL_GZIP}" -9nc "${PROJECT_BINARY_DIR}/package/${page}"
        OUTPUT_FILE "${PROJECT_BINARY_DIR}/package/${page}.gz"
        RESULT_VARIABLE zel_gzip_result)
    if(NOT zel_gzip_result EQUAL 0)
        message(FATAL_ERROR "gzip failed on ${page}")
    endif()
endforeach()

# The long description, copyright and metainfo (releases from the changelog).
set(ZEL_METADATA_OUTPUT "${PROJECT_BINARY_DIR}/package")
set(ZEL_CHANGELOG "${PROJECT_BINARY_DIR}/package/changelog")
if(ZEL_DOCS_BASE_URL STREQUAL "")
    string(REGEX REPLACE "/+$" "" ZEL_DOCS_BASE_URL "${ZEL_HOMEPAGE}")
    string(APPEND ZEL_DOCS_BASE_URL "/docs")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/package/metadata.cmake")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_LIST_DIR}/package/metadata.cmake" "${CMAKE_CURRENT_LIST_DIR}/package/description.in"
    "${CMAKE_CURRENT_LIST_DIR}/package/description.zh_CN.in")

install(FILES "${PROJECT_BINARY_DIR}/package/copyright" "${PROJECT_BINARY_DIR}/package/changelog.gz"
    DESTINATION share/doc/zel)
install(FILES "${PROJECT_BINARY_DIR}/package/${ZEL_APPSTREAM_ID}.metainfo.xml" DESTINATION share/metainfo)
install(FILES "${PROJECT_BINARY_DIR}/package/zel.1.gz" DESTINATION share/man/man1)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "zel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Zel")
set(CPACK_PACKAGE_CONTACT "${ZEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Zel live-class service")
# The long description; cpack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${ZEL_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZEL_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "education")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-open hands an offered update package to the desktop's software installer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# The entry's Exec must name /usr, not cpack's staging folder: install with
# the prefix /usr under a DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# cpack -B <folder> puts it elsewhere.
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
include(CPack)
