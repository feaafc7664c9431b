#pragma once

#include <QLoggingCategory>

// The window area's log lines: category "zel.window", for QT_LOGGING_RULES.
Q_DECLARE_LOGGING_CATEGORY(lcWindow)
