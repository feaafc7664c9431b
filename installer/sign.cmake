# cmake -DOSSLSIGNCODE=<osslsigncode> -DCERT=<certificate> [-DKEY=<key>]
#       [-DPASSWORD_FILE=<file>] [-DNAME=<product>] [-DURL=<homepage>]
#       [-DTIMESTAMP_URL=<url>] (-DFILE=<PE file> | -DSTAGE=<folder>) -P sign.cmake
# Gives a Windows program an Authenticode signature, in place. With STAGE,
# every Zel.exe and launcher.exe below the folder. CERT is a PEM or DER
# certificate (with its chain) and KEY its private key, or CERT alone a
# PKCS#12 file (.pfx, .p12). The key's password comes from PASSWORD_FILE
# or, at build time, from the environment variable ZEL_SIGN_PASSWORD; it is
# handed to osslsigncode in a file that only this user can read, never on a
# command line, where logs and the process list would show it.
cmake_minimum_required(VERSION 3.19)

foreach(required OSSLSIGNCODE CERT)
    if(NOT ${required})
        message(FATAL_ERROR "sign.cmake: ${required} is not set")
    endif()
endforeach()
if(NOT EXISTS "${CERT}")
    message(FATAL_ERROR "sign.cmake: no certificate ${CERT}")
endif()

set(files "")
if(FILE)
    list(APPEND files "${FILE}")
endif()
if(STAGE)
    file(GLOB_RECURSE staged "${STAGE}/*")
    foreach(path IN LISTS staged)
        get_filename_component(name "${path}" NAME)
        string(TOLOWER "${name}" name)
        if(name STREQUAL "zel.exe" OR name STREQUAL "launcher.exe")
            list(APPEND files "${path}")
        endif()
    endforeach()
endif()
if(NOT files)
    message(FATAL_ERROR "sign.cmake: nothing to sign (FILE=${FILE} STAGE=${STAGE})")
endif()

get_filename_component(extension "${CERT}" LAST_EXT)
string(TOLOWER "${extension}" extension)
if(NOT KEY AND (extension STREQUAL ".pfx" OR extension STREQUAL ".p12"))
    set(credentials -pkcs12 "${CERT}")
elseif(KEY)
    set(credentials -certs "${CERT}" -key "${KEY}")
else()
    message(FATAL_ERROR "sign.cmake: ${CERT} needs its key (KEY), unless it is a .pfx or .p12 file")
endif()

set(private "")
if(PASSWORD_FILE)
    list(APPEND credentials -readpass "${PASSWORD_FILE}")
elseif(DEFINED ENV{ZEL_SIGN_PASSWORD})
    # Beside the signed files, in the build tree: never the source tree.
    list(GET files 0 first)
    get_filename_component(folder "${first}" DIRECTORY)
    string(RANDOM LENGTH 16 suffix)
    set(private "${folder}/.zel-sign-${suffix}")
    file(MAKE_DIRECTORY "${private}")
    file(CHMOD "${private}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    file(WRITE "${private}/password" "$ENV{ZEL_SIGN_PASSWORD}")
    list(APPEND credentials -readpass "${private}/password")
endif()

set(options -h sha256)
if(NAME)
    list(APPEND options -n "${NAME}")
endif()
if(URL)
    list(APPEND options -i "${URL}")
endif()
if(TIMESTAMP_URL)
    list(APPEND options -ts "${TIMESTAMP_URL}")
endif()

# A key that the password does not open makes osslsigncode ask on its
# input: give it none, so the build fails instead of waiting.
if(CMAKE_HOST_WIN32)
    set(no_input NUL)
else()
    set(no_input /dev/null)
endif()

set(failure "")
foreach(path IN LISTS files)
    # A signed file signed again gets the new signature in place of the old.
    set(signed "${path}.signing")
    file(REMOVE "${signed}")
    execute_process(COMMAND "${OSSLSIGNCODE}" sign ${credentials} ${options} -in "${path}" -out "${signed}"
        INPUT_FILE "${no_input}" RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0 OR NOT EXISTS "${signed}")
        set(failure "sign.cmake: signing ${path} failed: ${output}")
        file(REMOVE "${signed}")
        break()
    endif()
    file(RENAME "${signed}" "${path}")
    message(STATUS "signed ${path}")
endforeach()
if(private)
    file(REMOVE_RECURSE "${private}")
endif()
if(failure)
    message(FATAL_ERROR "${failure}")
endif()
