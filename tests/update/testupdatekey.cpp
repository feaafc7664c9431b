// Linked into a test program instead of the update library's own
// updatekey.cpp: that program carries the test key made at build time.
#include "updatekey.h"

#include "testupdatekey.h"

const char *builtInUpdateKey()
{
    return ZEL_TEST_UPDATE_PUBLIC_KEY;
}
