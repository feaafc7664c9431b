/*
 * Defines the logging category that the command sources write to.
 */
#include "commandlog.h"

Q_LOGGING_CATEGORY(lcCommand, "zel.command")
