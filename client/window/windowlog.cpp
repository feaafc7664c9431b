/*
 * Defines lcWindow and lcPage, the categories that window and page messages carry.
 */
#include "windowlog.h"

#include "logging.h"

Q_LOGGING_CATEGORY(lcWindow, "zel.window")
Q_LOGGING_CATEGORY(lcPage, Logging::pageCategoryName)
