# ZEL_CLIENT_COMMIT: the commit this source tree is checked out at, or
# "unknown" outside a git checkout of its own (a tarball, even one unpacked
# inside another repository).
set(ZEL_CLIENT_COMMIT "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel --short=12 HEAD
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        RESULT_VARIABLE zel_git_result
        OUTPUT_VARIABLE zel_git_out
        ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" zel_git_out "${zel_git_out}")
    list(LENGTH zel_git_out zel_git_lines)
    if(zel_git_result EQUAL 0 AND zel_git_lines EQUAL 2)
        list(GET zel_git_out 0 zel_git_top)
        list(GET zel_git_out 1 zel_git_commit)
        get_filename_component(zel_git_top "${zel_git_top}" REALPATH)
        get_filename_component(zel_source "${PROJECT_SOURCE_DIR}" REALPATH)
        if(zel_git_top STREQUAL zel_source AND zel_git_commit MATCHES "^[0-9a-f]+$")
            set(ZEL_CLIENT_COMMIT "${zel_git_commit}")
            # A new commit or checkout configures again, so the number stays true.
            execute_process(COMMAND "${GIT_EXECUTABLE}" symbolic-ref -q HEAD
                WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                OUTPUT_VARIABLE zel_git_ref ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
            set(zel_git_watch HEAD)
            if(zel_git_ref)
                list(APPEND zel_git_watch "${zel_git_ref}")
            endif()
            foreach(item IN LISTS zel_git_watch)
                execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute --git-path "${item}"
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                    OUTPUT_VARIABLE zel_git_file ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
                if(zel_git_file AND EXISTS "${zel_git_file}")
                    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${zel_git_file}")
                endif()
            endforeach()
        endif()
    endif()
endif()
message(STATUS "Client commit: ${ZEL_CLIENT_COMMIT}")
