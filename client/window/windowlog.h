#pragma once

#include <QLoggingCategory>

// The window area's log lines: category "zel.window", for QT_LOGGING_RULES.
Q_DECLARE_LOGGING_CATEGORY(lcWindow)

// The pages' own lines (their console): category "zel.page", which the log
// file gives only a bounded share.
Q_DECLARE_LOGGING_CATEGORY(lcPage)
