# Writes what describes the package to people and to software centres: the
# Debian long description, the DEP-5 copyright file and the AppStream
# metainfo. Included by cmake/ZelPackage.cmake at configure time, or run with
# cmake -P and the same variables:
#   ZEL_METADATA_OUTPUT     folder for description, copyright, <id>.metainfo.xml
#   ZEL_CHANGELOG           the configured Debian changelog; its entries are the releases
#   ZEL_INSTALL_NAME        product name
#   ZEL_APPSTREAM_ID        component id (reverse domain name)
#   ZEL_DESKTOP_ENTRY       file name of the desktop entry, the metainfo's launchable
#   ZEL_HOMEPAGE            http(s) URL
#   ZEL_DOCS_BASE_URL       http(s) URL of the published docs/ folder (screenshots)
#   ZEL_COPYRIGHT_HOLDER    the owner's name
#   ZEL_PACKAGE_MAINTAINER  "Name <address>"
# Sets ZEL_PACKAGE_DESCRIPTION for cpack.
set(zel_metadata_source "${CMAKE_CURRENT_LIST_DIR}")

foreach(name ZEL_METADATA_OUTPUT ZEL_CHANGELOG ZEL_INSTALL_NAME ZEL_APPSTREAM_ID ZEL_DESKTOP_ENTRY
             ZEL_HOMEPAGE ZEL_DOCS_BASE_URL ZEL_COPYRIGHT_HOLDER ZEL_PACKAGE_MAINTAINER)
    if("${${name}}" STREQUAL "")
        message(FATAL_ERROR "package metadata: ${name} is empty")
    endif()
    # One line each: a line break would end a field of the copyright file.
    if("${${name}}" MATCHES "[\r\n]")
        message(FATAL_ERROR "package metadata: ${name} holds a line break")
    endif()
endforeach()
foreach(name ZEL_HOMEPAGE ZEL_DOCS_BASE_URL)
    if(NOT "${${name}}" MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[^ \t\"<>\\]*)?$")
        message(FATAL_ERROR "package metadata: ${name} is not an http(s) URL: ${${name}}")
    endif()
endforeach()
# Lower case and no hyphens, as the AppStream validator wants them.
if(NOT ZEL_APPSTREAM_ID MATCHES "^[a-z][a-z0-9_]*(\\.[a-z][a-z0-9_]*)(\\.[a-z][a-z0-9_]*)+$")
    message(FATAL_ERROR "package metadata: ZEL_APPSTREAM_ID is not a reverse domain name of three or more "
                        "lower-case parts: ${ZEL_APPSTREAM_ID}")
endif()
if(NOT ZEL_DESKTOP_ENTRY MATCHES "^[A-Za-z0-9_.-]+\\.desktop$")
    message(FATAL_ERROR "package metadata: ZEL_DESKTOP_ENTRY is not a desktop file name: ${ZEL_DESKTOP_ENTRY}")
endif()
string(REGEX REPLACE "/+$" "" zel_docs_base "${ZEL_DOCS_BASE_URL}")

function(zel_xml_escape out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(REPLACE "\"" "&quot;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The changelog's entries, newest first: "zel (<version>) ...", bullets
# "  * " with continuation lines, and " -- <maintainer>  <RFC 2822 date>".
set(zel_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(zel_releases "")
set(zel_years "")
set(zel_version "")
set(zel_items "")
set(zel_item "")
file(STRINGS "${ZEL_CHANGELOG}" zel_changelog_lines)
foreach(line IN LISTS zel_changelog_lines)
    if(line MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([^)]+)\\) ")
        set(zel_version "${CMAKE_MATCH_1}")
        set(zel_items "")
        set(zel_item "")
    elseif(line MATCHES "^  \\* (.*)$" AND NOT zel_version STREQUAL "")
        if(NOT zel_item STREQUAL "")
            string(APPEND zel_items "          <li>${zel_item}</li>\n")
        endif()
        zel_xml_escape(zel_item "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^    +(.*)$" AND NOT zel_item STREQUAL "")
        zel_xml_escape(more "${CMAKE_MATCH_1}")
        string(APPEND zel_item " ${more}")
    elseif(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) "
           AND NOT zel_version STREQUAL "")
        set(day "${CMAKE_MATCH_1}")
        set(year "${CMAKE_MATCH_3}")
        list(FIND zel_months "${CMAKE_MATCH_2}" month)
        if(month LESS 0)
            message(FATAL_ERROR "package metadata: ${ZEL_CHANGELOG}: no such month in \"${line}\"")
        endif()
        math(EXPR month "${month} + 1")
        foreach(part day month)
            string(LENGTH "${${part}}" length)
            if(length EQUAL 1)
                set(${part} "0${${part}}")
            endif()
        endforeach()
        if(NOT zel_item STREQUAL "")
            string(APPEND zel_items "          <li>${zel_item}</li>\n")
        endif()
        zel_xml_escape(version "${zel_version}")
        string(APPEND zel_releases "    <release version=\"${version}\" date=\"${year}-${month}-${day}\">\n")
        if(NOT zel_items STREQUAL "")
            string(APPEND zel_releases "      <description>\n        <ul>\n${zel_items}        </ul>\n      </description>\n")
        endif()
        string(APPEND zel_releases "    </release>\n")
        list(APPEND zel_years "${year}")
        set(zel_version "")
        set(zel_item "")
    endif()
endforeach()
if(zel_years STREQUAL "")
    message(FATAL_ERROR "package metadata: ${ZEL_CHANGELOG} holds no complete entry")
endif()
string(REGEX REPLACE "\n$" "" zel_releases "${zel_releases}")

# The copyright years run from the oldest entry to the newest.
list(SORT zel_years)
list(GET zel_years 0 zel_first_year)
list(GET zel_years -1 zel_last_year)
set(ZEL_COPYRIGHT_YEARS "${zel_first_year}")
if(NOT zel_first_year STREQUAL zel_last_year)
    set(ZEL_COPYRIGHT_YEARS "${zel_first_year}-${zel_last_year}")
endif()

# One text for both: Debian's control field wants it wrapped in paragraphs,
# AppStream wants the same paragraphs as <p>.
file(READ "${zel_metadata_source}/description.in" zel_description)
string(CONFIGURE "${zel_description}" zel_description @ONLY)
string(REGEX REPLACE "\n+$" "" zel_description "${zel_description}")
# The Chinese text: the last paragraph of Debian's field (which has one
# language), a <p xml:lang="zh_CN"> of its own in AppStream.
file(READ "${zel_metadata_source}/description.zh_CN.in" zel_description_zh)
string(CONFIGURE "${zel_description_zh}" zel_description_zh @ONLY)
string(REGEX REPLACE "\n+$" "" zel_description_zh "${zel_description_zh}")
file(WRITE "${ZEL_METADATA_OUTPUT}/description" "${zel_description}\n\n${zel_description_zh}\n")
set(ZEL_PACKAGE_DESCRIPTION "${zel_description}\n\n${zel_description_zh}")

zel_xml_escape(xml_text "${zel_description}")
string(REGEX REPLACE "([^\n])\n([^\n])" "\\1 \\2" xml_text "${xml_text}")
string(REGEX REPLACE "\n\n+" "</p>\n    <p>" xml_text "${xml_text}")
set(xml_description "    <p>${xml_text}</p>")
# Chinese lines join without a blank.
zel_xml_escape(xml_text "${zel_description_zh}")
string(REGEX REPLACE "\n" "" xml_text "${xml_text}")
set(xml_description_zh "    <p xml:lang=\"zh_CN\">${xml_text}</p>")
set(xml_releases "${zel_releases}")
zel_xml_escape(xml_name "${ZEL_INSTALL_NAME}")
zel_xml_escape(xml_holder "${ZEL_COPYRIGHT_HOLDER}")
zel_xml_escape(xml_homepage "${ZEL_HOMEPAGE}")
zel_xml_escape(xml_docs "${zel_docs_base}")

configure_file("${zel_metadata_source}/copyright.in" "${ZEL_METADATA_OUTPUT}/copyright" @ONLY)
configure_file("${zel_metadata_source}/metainfo.xml.in"
    "${ZEL_METADATA_OUTPUT}/${ZEL_APPSTREAM_ID}.metainfo.xml" @ONLY)
