# Helpers shared by the client's areas and their tests.

set(ZEL_CLIENT_AREAS core chrome http window command update)
set(ZEL_CLIENT_INCLUDE_DIRS "")
foreach(area IN LISTS ZEL_CLIENT_AREAS)
    list(APPEND ZEL_CLIENT_INCLUDE_DIRS "${PROJECT_SOURCE_DIR}/client/${area}")
endforeach()

set(ZEL_QT_LIBS Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Network Qt5::WebSockets
    Qt5::WebChannel Qt5::WebEngineWidgets)

# zel_client_area(<area> <sources...>): one area's sources (with their .ui
# forms) as an object library; client/CMakeLists.txt gathers every area into
# the static library zelclient.
function(zel_client_area area)
    set(target zel_${area})
    add_library(${target} OBJECT ${ARGN})
    target_include_directories(${target} PUBLIC ${ZEL_CLIENT_INCLUDE_DIRS})
    target_link_libraries(${target} PUBLIC ${ZEL_QT_LIBS} zelplatform zeldeployment)
    target_compile_options(${target} PRIVATE ${ZEL_WARNINGS})
endfunction()

# zel_add_qtest(NAME <name> LABEL <area> SOURCES <files...>
#               [DISPLAY] [TIMEOUT <s>] [ENVIRONMENT <k=v...>] [LIBS <libs...>])
# A QtTest executable registered with CTest. DISPLAY runs it on its own Xvfb
# server (for anything that shows a web view); the others use the offscreen
# platform.
function(zel_add_qtest)
    cmake_parse_arguments(T "DISPLAY" "NAME;LABEL;TIMEOUT" "SOURCES;ENVIRONMENT;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE zelclient Qt5::Test ${T_LIBS})
    target_compile_options(${T_NAME} PRIVATE ${ZEL_WARNINGS})
    target_compile_definitions(${T_NAME} PRIVATE
        ZEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        ZEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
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
endfunction()
