/*
 * Defines the logging category object that the http sources write to.
 */
#include "httplog.h"

Q_LOGGING_CATEGORY(lcHttp, "zel.http")
