#pragma once

#include <QLoggingCategory>

// The chrome area's log lines: category "zel.chrome", for QT_LOGGING_RULES.
Q_DECLARE_LOGGING_CATEGORY(lcChrome)
