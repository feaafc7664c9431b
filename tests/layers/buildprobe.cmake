# Builds one include probe of the build tree and checks the outcome:
#   cmake -DBUILD_DIR=… -DTARGET=… -DHEADER=… -DEXPECT=refused|found -P buildprobe.cmake
# A refused probe must fail because the compiler cannot find HEADER, not for
# any other reason.
foreach(var BUILD_DIR TARGET HEADER EXPECT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "buildprobe: ${var} not set")
    endif()
endforeach()

execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${TARGET}"
    RESULT_VARIABLE rc
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)

if(EXPECT STREQUAL "found")
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${TARGET}: \"${HEADER}\" should be within reach, but the build failed:\n${out}")
    endif()
    message(STATUS "${TARGET}: \"${HEADER}\" found")
    return()
endif()

if(rc EQUAL 0)
    message(FATAL_ERROR "${TARGET}: \"${HEADER}\" should be out of reach, but the probe built:\n${out}")
endif()
# GCC: "h: No such file or directory"; Clang: "'h' file not found".
string(FIND "${out}" "${HEADER}: No such file or directory" gcc)
string(FIND "${out}" "'${HEADER}' file not found" clang)
if(gcc EQUAL -1 AND clang EQUAL -1)
    message(FATAL_ERROR "${TARGET}: the build failed, but not for want of \"${HEADER}\":\n${out}")
endif()
message(STATUS "${TARGET}: \"${HEADER}\" refused")
