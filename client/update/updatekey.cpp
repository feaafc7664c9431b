/*
 * Hands out the update key that was compiled into the build.
 */
#include "updatekey.h"

#include "deployment_config.h"

const char *builtInUpdateKey()
{
    return ZEL_UPDATE_PUBLIC_KEY;
}
