# cmake -DTOOL=<zel-update-sign> -DDIR=<folder> -P testkey.cmake
# A fresh key pair for the test programs that carry an update key: the secret
# half in DIR/test-update.key, the public half as DIR/testupdatekey.h.
file(MAKE_DIRECTORY "${DIR}")
file(REMOVE "${DIR}/test-update.key")
execute_process(COMMAND "${TOOL}" keygen "${DIR}/test-update.key"
    OUTPUT_VARIABLE key OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zel-update-sign keygen failed (${rc})")
endif()
file(WRITE "${DIR}/testupdatekey.h.new" "#define ZEL_TEST_UPDATE_PUBLIC_KEY \"${key}\"\n")
file(RENAME "${DIR}/testupdatekey.h.new" "${DIR}/testupdatekey.h")
