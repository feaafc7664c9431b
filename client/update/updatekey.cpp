#include "updatekey.h"

#include "deployment_config.h"

// A test program compiles this file itself with its own key.
#ifndef ZEL_TEST_UPDATE_PUBLIC_KEY
#define ZEL_BUILT_IN_UPDATE_KEY ZEL_UPDATE_PUBLIC_KEY
#else
#define ZEL_BUILT_IN_UPDATE_KEY ZEL_TEST_UPDATE_PUBLIC_KEY
#endif

const char *builtInUpdateKey()
{
    return ZEL_BUILT_IN_UPDATE_KEY;
}
