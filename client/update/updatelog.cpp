/*
 * Defines the one logging category that the update code shares.
 */
#include "updatelog.h"

Q_LOGGING_CATEGORY(lcUpdate, "zel.update")
