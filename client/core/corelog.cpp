/*
 * Defines the category function that the core area's log calls use.
 */
#include "corelog.h"

Q_LOGGING_CATEGORY(lcCore, "zel.core")
