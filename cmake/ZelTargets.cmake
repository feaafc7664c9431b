# Helpers shared by the client's areas and their tests.

set(ZEL_CLIENT_AREAS core chrome http command update updatedialog window)

# Every conversion between bytes and text says which encoding it means, in
# the shipped code and in the tests alike.
set(ZEL_TEXT_DEFINITIONS QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)

# zel_area_libraries(<out> <caller> <areas...>): the libraries of the named
# areas; a name that is not an area stops the configure.
function(zel_area_libraries out caller)
    set(libs "")
    foreach(dep IN LISTS ARGN)
        if(NOT dep IN_LIST ZEL_CLIENT_AREAS)
            message(FATAL_ERROR "${caller}: ${dep} is not an area")
        endif()
        list(APPEND libs zel_${dep})
    endforeach()
    set(${out} ${libs} PARENT_SCOPE)
endfunction()

# zel_client_area(<area> [DEPENDS <areas...>] [PUBLIC_DEPENDS <areas...>]
#                  [QT <modules...>] [PUBLIC_QT <modules...>] SOURCES <files...>)
# One area as a static library zel_<area>. It sees its own folder and the
# headers of the areas it depends on, and links only those and the Qt modules
# it names, so an include from a layer above fails the build. DEPENDS and QT
# are for the area's own sources; PUBLIC_DEPENDS and PUBLIC_QT are what its
# headers include, so its users get them too. core sits on platform/ and the
# generated deployment header.
function(zel_client_area area)
    cmake_parse_arguments(A "" "" "DEPENDS;PUBLIC_DEPENDS;QT;PUBLIC_QT;SOURCES" ${ARGN})
    if(A_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "zel_client_area(${area}): unknown arguments: ${A_UNPARSED_ARGUMENTS}")
    endif()
    if(A_KEYWORDS_MISSING_VALUES)
        message(FATAL_ERROR "zel_client_area(${area}): no values for ${A_KEYWORDS_MISSING_VALUES}")
    endif()
    set(target zel_${area})
    add_library(${target} STATIC ${A_SOURCES})
    target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    foreach(scope PRIVATE PUBLIC)
        if(scope STREQUAL "PUBLIC")
            set(areas ${A_PUBLIC_DEPENDS})
            set(modules ${A_PUBLIC_QT})
        else()
            set(areas ${A_DEPENDS})
            set(modules ${A_QT})
        endif()
        zel_area_libraries(libs "zel_client_area(${area})" ${areas})
        foreach(module IN LISTS modules)
            list(APPEND libs Qt5::${module})
        endforeach()
        if(libs)
            target_link_libraries(${target} ${scope} ${libs})
        endif()
        # What the area's own sources link, for the layer probes.
        set_property(GLOBAL APPEND PROPERTY ZEL_AREA_LINKS_${area} ${libs})
    endforeach()
    target_compile_options(${target} PRIVATE ${ZEL_WARNINGS})
    target_compile_definitions(${target} PRIVATE ${ZEL_TEXT_DEFINITIONS})
endfunction()

# zel_add_qtest(NAME <name> LABEL <area> SOURCES <files...> [DEPENDS <areas...>]
#               [DISPLAY] [TIMEOUT <s>] [ENVIRONMENT <k=v...>]
#               [LIBS <libs...>])
# A QtTest executable registered with CTest. It links the areas named by
# DEPENDS and nothing else of the client, so a test that reaches into an area
# it does not name fails to build. DISPLAY runs it on its own Xvfb server (for
# anything that shows a web view); the others use the offscreen platform.
# Tests build under ZEL_TEXT_DEFINITIONS like the shipped code.
function(zel_add_qtest)
    cmake_parse_arguments(T "DISPLAY" "NAME;LABEL;TIMEOUT" "SOURCES;DEPENDS;ENVIRONMENT;LIBS" ${ARGN})
    if(T_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "zel_add_qtest(${T_NAME}): unknown arguments: ${T_UNPARSED_ARGUMENTS}")
    endif()
    zel_area_libraries(areas "zel_add_qtest(${T_NAME})" ${T_DEPENDS})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${areas} Qt5::Test ${T_LIBS})
    target_compile_options(${T_NAME} PRIVATE ${ZEL_WARNINGS})
    target_compile_definitions(${T_NAME} PRIVATE
        ZEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        ZEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_compile_definitions(${T_NAME} PRIVATE ${ZEL_TEXT_DEFINITIONS})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    if(T_DISPLAY)
        add_test(NAME ${T_NAME}
            COMMAND ${PROJECT_SOURCE_DIR}/tests/with-display $<TARGET_FILE:${T_NAME}>)
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
        list(APPEND T_ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    endif()
    list(APPEND T_ENVIRONMENT QT_QUICK_BACKEND=software)
    set_tests_properties(${T_NAME} PROPERTIES
        LABELS ${T_LABEL}
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "${T_ENVIRONMENT}")
    # A test with a display of its own needs Xvfb and a POSIX shell.
    if(T_DISPLAY AND WIN32)
        set_tests_properties(${T_NAME} PROPERTIES DISABLED TRUE)
    endif()
endfunction()
